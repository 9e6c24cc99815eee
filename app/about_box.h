// The About box: the product line from the version resource, rights notices, the support mail
// link and the web links, and the link label they are made of.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "win/dialog.h"
#include "win/dpi.h"
#include "win/handle.h"
#include "win/window.h"

namespace quill {

inline constexpr wchar_t kAboutCaption[] = L"About";

// A blue text label that opens its Url through the shell when clicked, or on Enter or Space
// when it has the focus; underlined while the mouse is over it. Only web and mail addresses
// are opened.
class UrlLabel : public Window {
public:
    static constexpr wchar_t kClassName[] = L"TUrlLabel";

    explicit UrlLabel(std::wstring url = {}) : url_(std::move(url)) {}
    // A tab stop child of parent; the text is shown as given (no access-key prefix).
    void Create(HWND parent, int id, const std::wstring& text, int x, int y, int width,
                int height, HFONT font);

    const std::wstring& Url() const { return url_; }
    void SetUrl(std::wstring url) { url_ = std::move(url); }
    bool Underlined() const { return hover_; }

    // The click: tells the parent (STN_CLICKED), then opens the Url when it may be opened.
    void Click();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void SetFont(HFONT font);
    void Paint();

    std::wstring url_;
    HFONT font_ = nullptr;  // the parent's; not ours to free
    GdiHandle underlined_;
    bool hover_ = false;
    bool pressed_ = false;
};

// TFRM_About: a modal dialog that exists only while it is shown.
class AboutBox : public Dialog {
public:
    AboutBox();
    ~AboutBox() override;

    // Shows the box modally over owner and returns its modal result (IDOK from OK, Enter or
    // Esc; IDCANCEL when closed with Close).
    INT_PTR ShowModal(HWND owner);
    // Ends the modal showing with this result; nothing when not shown.
    void Close(INT_PTR result);

private:
    INT_PTR HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void FormCreate();
    HWND AddStatic(const wchar_t* text, DWORD align, int x, int y, int width, int id = -1,
                   HFONT font = nullptr);
    UrlLabel& AddLink(const std::wstring& text, std::wstring url, int x, int y, int width,
                      int id);

    Dpi dpi_;
    GdiHandle font_, boldFont_;
    std::vector<std::unique_ptr<UrlLabel>> links_;
    RECT panel_{};
};

}  // namespace quill
