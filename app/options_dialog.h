// The Options dialog: start with Windows, the log and clipboard switches, transliterated
// Russian, and the two translator hot keys recorded in place.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/hotkey_edit.h"
#include "win/dialog.h"
#include "win/handle.h"
#include "core/config/settings.h"

namespace quill {

inline constexpr wchar_t kOptionsCaption[] = L"Options";

// What the dialog reads and changes outside itself.
struct OptionsHost {
    Settings& settings;
    HotKeyEntry (&hotKeys)[hkCount];  // the hook library's shared entries
    std::wstring shortcutName;        // the startup shortcut's name: the main window's caption
    std::wstring programFile;         // the shortcut's target
    std::function<void()> stopHooks;  // keyboard, then mouse
    std::function<void()> startHooks; // mouse, then keyboard
    std::function<void()> saveSettings;
    std::wstring helpFile;            // opened on F1; empty: no help
};

// TFRM_Options: exists only while shown. The hooks are stopped for exactly that time.
class OptionsDialog : public Dialog {
public:
    explicit OptionsDialog(OptionsHost host);
    ~OptionsDialog() override;

    // Shows the dialog modally over owner; IDOK after OK (the settings are then saved),
    // otherwise IDCANCEL and nothing changed.
    INT_PTR ShowModal(HWND owner);
    // The dialog while it is shown, otherwise null.
    // Ends the modal showing with this result; nothing when not shown.
    void Close(INT_PTR result);

private:
    INT_PTR HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void FormCreate();
    void FormDestroy();
    void CreateControls();
    void LoadValues();
    void ParamChanged();
    void OkClick();
    // Ends the modal loop with result and restarts the hooks.
    void End(INT_PTR result);
    void OpenHelp();
    HWND AddControl(const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x, int y,
                    int width, int height);
    bool Checked(int id) const;

    OptionsHost host_;
    bool hooksStopped_ = false;
    int dpi_ = 96;
    GdiHandle font_, background_;
    HotKeyEdit mouseHotkeys_, keyboardHotkeys_;
};

}  // namespace quill
