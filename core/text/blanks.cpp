// The blank set: units weighing no more than the space in the old weight table. That table held
// the characters of the six code pages and U+0080..U+009F (less a few), so anything else weighs
// nothing and counts as blank too.
#include "core/text/blanks.h"

#include "core/text/code_pages.h"

namespace quill {
namespace {

bool InWeightTable(char16_t u) {
    if (u < 0xA0) return true;
    switch (u) {
    case 0x00BC: case 0x00BD: case 0x00BE: case 0x00DF: case 0x0152: case 0x0153:
    case 0x2026: case 0x2116: case 0x2122:
        return false;
    }
    // The private-use units that undefined bytes map to are no characters of the code pages.
    if (u >= 0xE000 && u <= 0xF8FF) return false;
    return EncodingBlockOf(u).mask[u & 0xFF] != 0;
}

bool WeighsAsSpace(char16_t u) {
    if (u <= 0x20 || (u >= 0x5E && u <= 0x60) || (u >= 0x7F && u <= 0xA0)) return true;
    switch (u) {
    case 0x00A8: case 0x00AF: case 0x00B4: case 0x00B8: case 0x02D8: case 0x02D9:
    case 0x02DB: case 0x02DC: case 0x02DD: case 0x0384: case 0x0385:
        return true;
    }
    return false;
}

}  // namespace

bool IsBlank(char16_t unit) { return WeighsAsSpace(unit) || !InWeightTable(unit); }

std::u16string TrimBlanks(std::u16string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::u16string(text.substr(begin, end - begin));
}

}  // namespace quill
