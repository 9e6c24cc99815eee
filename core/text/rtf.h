// Small RTF documents for the clipboard and for pasting into rich edit panes: from 8-bit text in
// one character set, or from UTF-16 text split into runs of the six code pages.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

// The character format the text is set in. `name` is 8-bit (the system code page), `size` in
// points, `color` 0x00BBGGRR (a resolved COLORREF).
struct RtfFont {
    std::string_view name;
    bool bold = false;
    bool italic = false;
    int size = 10;
    std::uint32_t color = 0;
};

// Each byte as RTF: controls dropped but CR (a paragraph), \ { } escaped, high bytes as \'xx or
// the named quote, dash and bullet controls.
std::string EscapeRtfText(std::string_view ansi);

// A document for 8-bit text in one character set.
std::string BuildRtf(const RtfFont& font, std::string_view ansiText, std::uint8_t charset);

// A document for UTF-16 text in as many character sets as it needs; units that no code page
// holds (and lone surrogates) become "?".
std::string BuildRtfW(const RtfFont& font, std::u16string_view text);

// The run splitter behind BuildRtfW: font table entries numbered from firstFont and the body.
// Returns the number of fonts added.
int EncodeRtfRuns(int firstFont, std::string_view fontName, std::u16string_view text,
                  std::string& fontTable, std::string& body);

}  // namespace quill
