// The program's one main window: owns the long-lived parts (hook library use, tray icon,
// panes, actions), runs the start-up sequence and the always-on-top and show/hide rules. Its
// members live in the files of this folder by role: main_window.cpp (life, settings, keyboard,
// the message switch), layout.cpp, panes.cpp, compact.cpp, tray.cpp, commands.cpp, service.cpp,
// translate.cpp, hotkey.cpp and options.cpp.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "win/actions.h"
#include "win/dpi.h"
#include "win/handle.h"
#include "win/layout.h"
#include "win/window.h"

namespace quill {

class AboutBox;
class BrowserPane;
class HintForm;
class HookLibrary;
class LangRichEdit;
class OptionsDialog;
struct Params;

// The program's own window messages, all posted to the main window.
inline constexpr UINT WM_TRAYICON = WM_USER + 100;
inline constexpr UINT WM_SENDNEXTPOST = WM_USER + 103;
inline constexpr UINT WM_RESTORETOPMOST = WM_USER + 106;
inline constexpr UINT WM_SHOWMAINWINDOW = WM_USER + 107;
// Private: start-up's errors reported once the window is reachable.
inline constexpr UINT WM_REPORTSTARTUPERRORS = WM_APP + 1;

inline constexpr wchar_t kMainWindowClass[] = L"TFRM_Main";

// A second start confirms that a window of the main window's class is really ours before it
// sends anything: the registered message below, sent to the window, answers kInstanceAnswer only
// from our main window.
inline constexpr wchar_t kInstanceMessageName[] = L"Quillon.MainWindow.Identify";
inline constexpr LRESULT kInstanceAnswer = 0x51756C6E;

class MainWindow : public Window {
public:
    MainWindow(Params& params, HookLibrary& hooks, std::wstring firstArgument);
    ~MainWindow() override;

    // Creates the window hidden and runs the start-up sequence. An empty server list ends
    // the process with exit code 1 before the tray icon or the hooks exist.
    void Create();

    // The one routine that shows or hides the window.
    void ShowMainWindow(bool visible);

    // Writes every setting, taking the window's own values (position, pane heights, switches).
    void SaveSettings();

    // The window's keyboard handling before a message is dispatched: shortcuts of the commands,
    // Tab between the controls, Enter on a button, Esc hiding the window. True when consumed.
    bool TranslateAccelerator(MSG& msg);
    // Dialog keys for the modeless startup tip; true when the message was handled.
    bool DialogMessage(MSG& msg);

    // The program is to end (a quit that a dialog's or menu's own loop received, or closeall):
    // the open dialogs and menus are being closed; the main loop ends once it sees this.
    bool CloseRequested() const { return closeRequested_; }

private:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

    void CreateControls();
    void CreateActions();
    // Fonts, toolbar pictures and the toolbars themselves at the window's DPI.
    void CreateFonts();
    void CreateToolbars();
    void BuildLayout();
    // Every design size of the layout at the window's DPI; `oldDpi` rescales the top pane.
    void ScaleLayout(int oldDpi);
    void OnDpiChanged(int dpi, const RECT& suggested);
    void ApplyLoadedSettings();
    void RunStartupSteps();
    void Relayout();
    void PaintFrames(HDC dc);

    void AddTrayIcon();
    // Adds the icon again when the shell has none of ours (a failed first add, a restarted
    // taskbar); a timer keeps asking while it is missing.
    void RestoreTrayIcon();
    void RemoveTrayIcon();
    void RequestClose();
    // True while something was still open.
    bool CloseOpenDialogs();
    // Tooltips and accessible names of the controls a user can point at.
    void DescribeControls();
    void OnTrayIcon(LPARAM mouseMessage);
    void PopupTrayMenu();
    // The panes' context menu: the edit commands, the switches and the "Languages" submenu.
    void PopupContextMenu(HWND pane, LPARAM where);
    void AboutClick();
    // Shows a modal dialog with the always-on-top switch held off meanwhile; release frees the
    // dialog after the switch is back, however the dialog ended.
    void ShowDialogOffTop(const std::function<void()>& show, const std::function<void()>& release);

    void OnSize();
    LRESULT OnNcHitTest(WPARAM wp, LPARAM lp);
    void OnGetMinMaxInfo(MINMAXINFO& info) const;
    void OnEditorCommand(HWND editor, UINT code);
    void FocusDefaultControl();

    // Compact mode: the action's handler and the switch of the layout itself.
    void CompactExecute();
    void SetCompactLayout(bool compact);
    void PlaceCompactBar();
    int CompactOuterWidth() const;
    int ComboHeight() const;

    // Edit commands: availability from the focus and the clipboard, and the toolbars, buttons
    // and menus brought in step with the actions.
    void UpdateEditActions();
    void RefreshCommands();
    void ClearLogExecute();

    // Mirroring of the input pane and the compact editor.
    void InputChange();
    void CompactChange();
    // Copies one pane's text into the other, which then must not copy it back.
    void MirrorText(LangRichEdit& from, LangRichEdit& to);
    void CopyInputFormatToCompact();
    void OnRestoreTopmost();
    void AlwaysOnTopExecute();
    void OpenHelp();
    void UpdateClick();
    HWND FocusedEditor() const;
    // The compact-mode editor's window; null before it exists and after it is gone.
    HWND CompactEditor() const;
    HWND CopyPasteTarget() const;
    void Shutdown();

    Params& params_;
    HookLibrary& hooks_;
    std::wstring firstArgument_;
    std::wstring caption_;

    ActionList actions_;
    AccelHandle accelerators_;
    ImageListHandle images_;
    GdiHandle uiFont_;

    // Controls (children of the window, destroyed with it).
    HWND commandToolbar_ = nullptr, pinToolbar_ = nullptr, inputWindow_ = nullptr,
         outputWindow_ = nullptr;
    HWND reverse_ = nullptr, directionLabel_ = nullptr, pairs_ = nullptr, translate_ = nullptr;
    // The compact bar's own controls (the pair list moves there).
    HWND compactReverse_ = nullptr, compactLabel_ = nullptr, compactTranslate_ = nullptr,
         compactToolbar_ = nullptr;
    // The pane with the highlighted frame, the editor that has the focus (null when none does)
    // and the control that had it when the window was last deactivated.
    HWND activePane_ = nullptr, focusedEditor_ = nullptr, lastFocus_ = nullptr;
    // The three editors; inputWindow_ and outputWindow_ are their windows.
    std::unique_ptr<LangRichEdit> inputPane_, outputPane_, compactPane_;
    std::unique_ptr<BrowserPane> adPane_, logoPane_;
    // Set exactly while the About box is shown.
    std::unique_ptr<AboutBox> aboutForm_;
    // Set exactly while the options dialog is open (checks the tray menu's Options item).
    std::unique_ptr<OptionsDialog> optionsForm_;
    // The startup tip, created at the first show when wanted (options.cpp).
    std::unique_ptr<HintForm> hintForm_;

    // Layout boxes, named after the window's panels.
    LayoutBox root_, adStrip_, logoStrip_, clientArea_, toolbarPanel_, commandToolbarBox_,
        pinToolbarBox_, inputPanel_, inputBox_, splitter_, outputPanel_, outputBox_, adBox_,
        logoBox_, reverseBox_, labelBox_, pairsBox_, translateBox_, compactPanel_,
        compactEditBox_, compactBar_, compactReverseBox_, compactLabelBox_, compactTranslateBox_,
        compactToolbarBox_;
    Dpi dpi_;
    // Height of the compact panel in design units (the saved "CompactHeight").
    int compactHeight_ = 65;
    // Compact layout in place, and its size limits in force.
    bool compactLayout_ = false, compactConstraints_ = false;
    // Window size when compact mode was entered, and the pair list's place in the full bar.
    int fullWidth_ = 0, fullHeight_ = 0;
    RECT comboHome_{};
    // Breaks the echo while the input pane and the compact editor copy text to each other.
    bool syncingPanes_ = false;
    bool contextMenuOpen_ = false;
    bool escapeClosedList_ = false;

    // State fields.
    int currentPair_ = -1;
    std::uint8_t pairKind_ = 0;
    float paneRatio_ = 0.0f;
    NOTIFYICONDATAA trayIconData_{};
    IconHandle trayIcon_;  // trayIconData_.hIcon
    bool trayIconAdded_ = false;
    UINT taskbarCreatedMessage_ = 0;
    bool shown_ = false;
    bool hooksStarted_ = false;
    bool shutDown_ = false;
    bool closeRequested_ = false;
    UINT instanceMessage_ = 0;
    HWND tooltip_ = nullptr;
    // The always-on-top switch as the user set it, while a dialog holds it off: what a save in
    // that time (a log-off with the dialog open) keeps.
    std::optional<bool> heldOnTop_;
    // Errors of start-up steps that went on with built-in data; reported once start-up is done.
    std::vector<std::exception_ptr> startupErrors_;

    // The server side: request queue, loader, network detector and busy indicator
    // (service.cpp). Created early in the start-up sequence, freed at destruction.
    class ServiceLink;
    std::unique_ptr<ServiceLink> service_;
    void PlaceIndicator();

    // Pair list, Translate, the translation log and its clipboard copy
    // (translate.cpp). Created with the controls.
    class TranslateLink;
    std::unique_ptr<TranslateLink> translation_;
    void ClipboardChanged();

    // WM_HOTKEYPRESSED: the foreground application's selection translated
    // (hotkey.cpp), once a worker has fetched it.
    void OnHotKeyPressed();
    void SelectionCaptured(bool selected, const char* appName, std::u16string text);

    // The options dialog and the startup tip (options.cpp).
    void OptionsExecute();
    void ShowStartupTip();
};

}  // namespace quill
