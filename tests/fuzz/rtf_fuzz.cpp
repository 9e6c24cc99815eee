// Any UTF-16 text (the input's bytes in pairs) and any 8-bit text must give valid RTF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text/blanks.h"
#include "core/text/rtf.h"
#include "tests/unit/rtf_check.h"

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
