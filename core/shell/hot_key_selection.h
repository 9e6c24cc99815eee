// What the main window does with a selection the hot key fetched: the cut to the upper pane's
// length and the check of the application it came from.
#pragma once
#include <cstddef>
#include <string_view>

namespace quill {

// At most `maxUnits` UTF-16 units of `text`, cut where no character is split (see CutText).
std::u16string_view CutSelection(std::u16string_view text, std::size_t maxUnits);

// Whether a hot key in the application `appName` (an executable's file name, up to its first
// zero) may be translated. `allowed` holds upper-case names, each followed by ";"; an empty
// list allows every application. Names compare whole and without regard to ASCII case.
bool ApplicationAllowed(std::string_view appName, std::string_view allowed);

}  // namespace quill
