// The startup tip: a small window that tells the user the current translator hot keys, shown
// beside the main window at its first show until the user turns it off.
#pragma once
#include <windows.h>

#include <string>

#include "win/dialog.h"
#include "win/handle.h"
#include "core/config/settings.h"

namespace quill {

inline constexpr wchar_t kHintCaption[] = L"Quillon tip";

// "text" with every "%Hotkeys" (in any letter case) replaced by value.
std::wstring ReplaceHotkeysPlaceholder(const std::wstring& text, const std::wstring& value);

// THintForm: created at the first Show, hidden when closed, destroyed with this object.
class HintForm : public Dialog {
public:
    HintForm(Settings& settings, const HotKeyEntry (&hotKeys)[hkCount]);
    ~HintForm() override;

    // Fills the hot-key lines and shows the tip over owner without taking the focus away.
    void Show(HWND owner);
    // The dialog keys (Tab, Enter, Esc) for a message of the tip; true when it was handled.
    bool DialogMessage(MSG& msg);

private:
    INT_PTR HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void FormCreate();
    void FormShow();
    void FormClose();
    void Layout();
    HWND AddControl(const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x, int y,
                    int width, int height, HFONT font = nullptr);

    Settings& settings_;
    const HotKeyEntry (&hotKeys_)[hkCount];
    int dpi_ = 96;
    GdiHandle font_, boldFont_;
    IconHandle picture_;
};

}  // namespace quill
