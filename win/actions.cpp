/*
 * Keeps the program's commands in a vector and builds accelerator tables, toolbar buttons and menu
 * items from them. Later changes to enabled, checked, visible and image state are pushed to those
 * controls by command id. Lookups are linear scans by id. Execute runs a command's handler,
 * toggling autoCheck commands first.
 */
#include "actions.h"

#include <commctrl.h>

#include "win/os_error.h"

namespace quill {

Action& ActionList::Add(Action action) {
    // The returned reference holds only until the next Add, since push_back may reallocate the
    // vector.
    actions_.push_back(std::move(action));
    return actions_.back();
}

Action* ActionList::Find(UINT id) {
    for (Action& a : actions_)
        if (a.id == id) return &a;
    return nullptr;
}

Action& ActionList::Get(UINT id) {
    if (Action* a = Find(id)) return *a;
    throw Error("Unknown command " + std::to_string(id));
}

bool ActionList::Execute(UINT id) {
    Action* a = Find(id);
    if (!a || !a->enabled || !a->visible) return false;
    // The toggle comes before the handler, so the handler already sees the new checked state.
    if (a->autoCheck) a->checked = !a->checked;
    // Copy: the handler may rebuild the list.
    auto handler = a->onExecute;
    if (handler) handler();
    return true;
}

// Each command with a shortcutKey gives one entry. FVIRTKEY is always set, so the key is a virtual
// key, and the id is cast to ACCEL's WORD field.
AccelHandle ActionList::BuildAccelerators() const {
    std::vector<ACCEL> table;
    for (const Action& a : actions_)
        if (a.shortcutKey)
            table.push_back(ACCEL{static_cast<BYTE>(FVIRTKEY | a.shortcutMods), a.shortcutKey,
                                  static_cast<WORD>(a.id)});
    // With no shortcuts, no table is created and the handle is empty.
    if (table.empty()) return AccelHandle{};
    HACCEL h = CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
    if (!h) throw OsError::Last("CreateAcceleratorTable");
    return AccelHandle(h);
}

void ActionList::FillToolbar(HWND toolbar, std::initializer_list<UINT> ids) const {
    std::vector<TBBUTTON> buttons;
    for (UINT id : ids) {
        TBBUTTON b{};
        if (id == 0) {
            b.fsStyle = BTNS_SEP;
        } else {
            const Action* a = nullptr;
            // Unlike Find, this loop keeps the last command with the id.
            for (const Action& x : actions_)
                if (x.id == id) a = &x;
            // An unknown id adds nothing, not even a separator.
            if (!a) continue;
            b.iBitmap = a->image >= 0 ? a->image : I_IMAGENONE;
            b.idCommand = static_cast<int>(a->id);
            b.fsStyle = BTNS_BUTTON | (a->autoCheck ? BTNS_CHECK : 0);
            b.fsState = static_cast<BYTE>((a->enabled ? TBSTATE_ENABLED : 0) |
                                          (a->checked ? TBSTATE_CHECKED : 0) |
                                          (a->visible ? 0 : TBSTATE_HIDDEN));
            // With -1 the button shows no text, only its image.
            b.iString = -1;
        }
        buttons.push_back(b);
    }
    // The toolbar must know the TBBUTTON size before TB_ADDBUTTONS.
    SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageW(toolbar, TB_ADDBUTTONSW, buttons.size(),
                 reinterpret_cast<LPARAM>(buttons.data()));
}

void ActionList::AppendMenuItem(HMENU menu, UINT id) const {
    if (id == 0) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        return;
    }
    for (const Action& a : actions_) {
        // Hidden commands get no item, and each command sharing the id appends its own item.
        if (a.id != id || !a.visible) continue;
        std::wstring text = a.caption;
        AppendMenuW(menu, MF_STRING, a.id, text.c_str());
    }
    // The new items then receive their enabled and checked state, which AppendMenuW does not set.
    RefreshMenu(menu);
}

void ActionList::RefreshToolbar(HWND toolbar) const {
    for (const Action& a : actions_) {
        LRESULT index = SendMessageW(toolbar, TB_COMMANDTOINDEX, a.id, 0);
        // TB_COMMANDTOINDEX gives -1 for commands that are not on this toolbar.
        if (index < 0) continue;
        SendMessageW(toolbar, TB_ENABLEBUTTON, a.id, MAKELPARAM(a.enabled, 0));
        SendMessageW(toolbar, TB_CHECKBUTTON, a.id, MAKELPARAM(a.checked, 0));
        SendMessageW(toolbar, TB_HIDEBUTTON, a.id, MAKELPARAM(!a.visible, 0));
        if (a.image >= 0) SendMessageW(toolbar, TB_CHANGEBITMAP, a.id, MAKELPARAM(a.image, 0));
    }
}

void ActionList::RefreshMenu(HMENU menu) const {
    for (const Action& a : actions_) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STATE;
        // FALSE addresses items by command id; commands not in the menu are skipped. Visibility is
        // not applied here.
        if (!GetMenuItemInfoW(menu, a.id, FALSE, &info)) continue;
        info.fState = (a.enabled ? MFS_ENABLED : MFS_DISABLED) | (a.checked ? MFS_CHECKED : 0);
        SetMenuItemInfoW(menu, a.id, FALSE, &info);
    }
}

std::wstring ActionList::TooltipFor(UINT id) {
    const Action* a = Find(id);
    return a ? a->ShortHint() : std::wstring{};
}

}  // namespace quill
