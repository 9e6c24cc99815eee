// A child window hosting the system web browser control, used for the advertisement and logo
// panes. Their pages come from the network, so the control may show them but never run them.
#pragma once
#include <windows.h>

#include <string>

#include "win/handle.h"
#include "win/window.h"

struct IWebBrowser2;

namespace quill {

class BrowserPane : public Window {
public:
    // The download-control answer the control gets from its site: pictures only; no scripts,
    // Java, ActiveX, behaviours, client-pull redirects or dialogs.
    static const DWORD kDownloadControl;

    BrowserPane();  // out of line: the COM members are complete types only there
    ~BrowserPane() override;

    // Creates the host window and initialises OLE on this thread for the pane's lifetime. The
    // control itself is made the first time the pane is painted: a session that stays in the
    // tray never loads the browser engine. Throws quill::Error/OsError.
    void Create(HWND parent, int x, int y, int width, int height);
    // Starts showing a page (a file path or URL), or keeps it for when the control is made;
    // does not wait for it. Throws on failure.
    void Navigate(const std::wstring& url);
    // The address the control is showing or going to; empty before Create.
    std::wstring LocationUrl() const;
    void Move(int x, int y, int width, int height);

    // The hosted control, or null (before the first paint); the reference stays the pane's.
    IWebBrowser2* Browser() const noexcept { return browser_.Get(); }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    class Site;
    void Embed();
    // Makes the control on the first paint, then shows the page kept for it.
    void EmbedNow() noexcept;
    // Deactivates, closes and releases the control; safe to call more than once.
    void TeardownControl() noexcept;
    // The control, the kept page and the pane's OLE initialisation.
    void Teardown() noexcept;
    void FitControl() noexcept;

    ComPtr<Site> site_;
    ComPtr<IWebBrowser2> browser_;
    bool oleInitialized_ = false;
    bool embedPosted_ = false;
    std::wstring pendingUrl_;
};

}  // namespace quill
