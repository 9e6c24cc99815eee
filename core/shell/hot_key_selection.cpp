/*
 * Applies the main window's two hot-key checks: the cut goes to CutText unchanged, and the
 * application name is matched as a whole entry of the list.
 */
#include "core/shell/hot_key_selection.h"

#include <string>

#include "core/text/text_cut.h"

namespace quill {

std::u16string_view CutSelection(std::u16string_view text, std::size_t maxUnits) {
    return CutText(text, maxUnits);
}

bool ApplicationAllowed(std::string_view appName, std::string_view allowed) {
    if (allowed.empty()) return true;
    appName = appName.substr(0, appName.find('\0'));
    std::string name;
    // Only ASCII letters are upper-cased, so with the ';' appended "im.exe" is looked for as
    // "IM.EXE;".
    for (char c : appName) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    name += ';';
    // Whole entries only: "IM.EXE" must not pass because "MYIM.EXE;" is listed.
    for (std::size_t pos = allowed.find(name); pos != std::string_view::npos;
         pos = allowed.find(name, pos + 1)) {
        if (pos == 0 || allowed[pos - 1] == ';') return true;
    }
    return false;
}

}  // namespace quill
