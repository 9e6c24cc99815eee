// Blank trimming of pasted Unicode text: what sorts at or below the space in the weight table
// the program has always used, which also trims units that no supported code page holds.
#pragma once
#include <string>
#include <string_view>

namespace quill {

bool IsBlank(char16_t unit);
std::u16string TrimBlanks(std::u16string_view text);

}  // namespace quill
