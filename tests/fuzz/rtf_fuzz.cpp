// Any UTF-16 text (the input's bytes in pairs) and any 8-bit text must give valid RTF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text/blanks.h"
#include "core/text/rtf.h"

namespace {

// 7-bit bytes without controls (DEL is text), every group closed, escaped braces as text.
bool ValidRtf(const std::string& rtf) {
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        const auto b = static_cast<unsigned char>(rtf[i]);
        if (b < 0x20 || b > 0x7F) return false;
        if (rtf[i] == '\\') {
            if (++i == rtf.size()) return false;
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}' && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const quill::RtfFont font{"Arial", (size & 1) != 0, (size & 2) != 0, 10, 0x00123456};
    if (!ValidRtf(quill::BuildRtfW(font, text))) std::abort();
    if (!ValidRtf(quill::BuildRtfW(font, quill::TrimBlanks(text)))) std::abort();
    const std::string ansi(reinterpret_cast<const char*>(data), size);
    if (!ValidRtf(quill::BuildRtf(font, ansi, 204))) std::abort();
    return 0;
}
