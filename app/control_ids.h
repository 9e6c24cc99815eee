// Ids of the program's controls, commands and tray icon. The program creates them by these
// numbers and the tests (and any tool driving the program from outside) find them by the same,
// so a value never changes.
#pragma once

namespace quill::ids {

// The main window's children.
enum MainControl : int {
    kCommandToolbar = 100,  // the edit, log, compact, options and help buttons
    kPinToolbar,            // the always-on-top button of the full layout
    kInputPane,
    kOutputPane,
    kReverseButton,
    kDirectionLabel,
    kPairList,
    kTranslateButton,
    kCompactEdit,
    kCompactReverse,
    kCompactLabel,
    kCompactTranslate,
    kCompactToolbar,  // compact mode's own buttons
};

// The main window's commands, sent by menu items, toolbar buttons and shortcuts.
enum Command : unsigned {
    kCmdCopy = 200, kCmdCut, kCmdPaste, kCmdUndo, kCmdSelectAll, kCmdDelete, kCmdClearLog,
    kCmdCompact, kCmdAlwaysOnTop, kCmdOptions, kCmdTranslate, kCmdHelp,
    // The tray icon's menu.
    kCmdTrayOpen = 300, kCmdTrayHelp, kCmdTrayAbout, kCmdTrayUpdate, kCmdTrayExit,
};

// The one tray icon's id.
inline constexpr unsigned kTrayIcon = 2;

// The About box (OK is IDOK); its other links follow the mail link.
inline constexpr int kAboutProductLine = 101, kAboutEmail = 102;

// The startup tip (Close is IDOK).
inline constexpr int kHintKbdHotkeys = 201, kHintMouseHotkeys = 202, kHintDontShow = 203;

// The Options dialog (OK and Cancel are IDOK and IDCANCEL).
enum OptionsControl : int {
    kOptStartup = 1001,
    kOptKeepLog,
    kOptBothLangsInLog,
    kOptAutoCopy,
    kOptTranslitFrom,
    kOptTranslitTo,
    kOptMouseHotkeys,
    kOptKeyboardHotkeys,
};

}  // namespace quill::ids
