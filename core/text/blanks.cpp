// Blank trimming. The set is fixed by Unicode, not by what some code page holds: an older
// rule counted every unit outside six code pages as blank and cut letters off.
#include "core/text/blanks.h"

namespace quill {

bool IsBlank(char16_t u) {
    if (u <= 0x20 || (u >= 0x7F && u <= 0xA0)) return true;  // controls, space, NBSP
    if (u < 0x1680) return false;
    if (u >= 0x2000 && u <= 0x200A) return true;
    switch (u) {
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    }
    return false;
}

std::u16string_view TrimBlanksView(std::u16string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::u16string TrimBlanks(std::u16string_view text) {
    return std::u16string(TrimBlanksView(text));
}

}  // namespace quill
