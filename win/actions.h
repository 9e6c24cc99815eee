// Commands shared by toolbar buttons, menu items and keyboard shortcuts: one record per command,
// from which the controls are built and refreshed.
#pragma once
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "win/handle.h"

namespace quill {

struct Action {
    UINT id = 0;
    std::wstring caption;   // menu text, with its & access key
    std::wstring hint;      // "short|long"; the short part is the tooltip
    WORD shortcutKey = 0;   // virtual key, 0 = none
    BYTE shortcutMods = 0;  // FCONTROL | FSHIFT | FALT
    int image = -1;         // index in the toolbar image list, -1 = none
    bool autoCheck = false;  // toggles its checked state before the handler runs
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::function<void()> onExecute;

    std::wstring ShortHint() const { return hint.substr(0, hint.find(L'|')); }
};

class ActionList {
public:
    Action& Add(Action action);
    Action* Find(UINT id);
    Action& Get(UINT id);  // throws for an unknown id

    // Runs the command if it exists, is enabled and visible; returns whether it ran.
    bool Execute(UINT id);

    AccelHandle BuildAccelerators() const;

    // Adds buttons for the given commands; 0 stands for a separator.
    void FillToolbar(HWND toolbar, std::initializer_list<UINT> ids) const;
    // Appends a menu item for the command (0 = separator).
    void AppendMenuItem(HMENU menu, UINT id) const;

    // Brings toolbars and menus up to date with the commands' state.
    void RefreshToolbar(HWND toolbar) const;
    void RefreshMenu(HMENU menu) const;

    // Tooltip text for a toolbar notification (TTN_GETDISPINFO), empty if unknown.
    std::wstring TooltipFor(UINT id);

private:
    std::vector<Action> actions_;
};

}  // namespace quill
