// Cutting user text to a length in UTF-16 units without breaking what the reader sees as one
// character: a surrogate pair, a letter with its combining marks, an emoji sequence, a flag.
#pragma once
#include <cstddef>
#include <string_view>

namespace quill {

// Whether `cp` never starts a character of its own: combining marks, joiners, variation
// selectors, emoji modifiers and tags, Hangul vowel and final jamo.
bool ExtendsPrevious(char32_t cp);

// Whether a cut before `text[pos]` keeps every character whole (0 and size() always do).
bool IsCutBoundary(std::u16string_view text, std::size_t pos);

// The longest length <= maxUnits that is a cut boundary. When the first character alone is
// longer (a letter under hundreds of marks), the last code point boundary instead, so a cut
// never returns less than it must and never splits a surrogate pair.
std::size_t CutLength(std::u16string_view text, std::size_t maxUnits);
inline std::u16string_view CutText(std::u16string_view text, std::size_t maxUnits) {
    return text.substr(0, CutLength(text, maxUnits));
}

}  // namespace quill
