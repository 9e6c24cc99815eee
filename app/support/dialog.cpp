#include "app/support/dialog.h"

namespace quill {

std::vector<WORD> DialogTemplate(const wchar_t* caption, DWORD exStyle) {
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD));
    auto* dt = reinterpret_cast<DLGTEMPLATE*>(t.data());
    dt->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dt->dwExtendedStyle = exStyle;
    dt->cx = 200;  // replaced when the controls are placed
    dt->cy = 100;
    t.push_back(0);  // no menu
    t.push_back(0);  // the dialog class
    for (const wchar_t* c = caption; *c; ++c) t.push_back(static_cast<WORD>(*c));
    t.push_back(0);
    return t;
}

}  // namespace quill
