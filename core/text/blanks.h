// The blanks trimmed from the ends of typed text, replies and pastes: Unicode white space and
// control characters, nothing else, so no letter, sign or emoji is ever lost.
#pragma once
#include <string>
#include <string_view>

namespace quill {

// Unicode's White_Space set and the C0 and C1 controls (all in the basic plane).
bool IsBlank(char16_t unit);
// `text` less its blanks at the two ends; inside, nothing changes.
std::u16string_view TrimBlanksView(std::u16string_view text);
std::u16string TrimBlanks(std::u16string_view text);

}  // namespace quill
