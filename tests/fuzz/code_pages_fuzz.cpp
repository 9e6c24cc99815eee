// Any UTF-16 units and bytes through the code-page tables: every encoding the tables offer
// decodes back to its unit, the fast lookup agrees with it, and decoding is one unit per byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/text/code_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<quill::CharEncoding> pairs;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        const bool any = quill::GetCharEncodings(unit, pairs);
        if (any == pairs.empty()) std::abort();
        const quill::EncodingBlock& block = quill::EncodingBlockOf(unit);
        std::uint8_t mask = 0;
        for (const auto& e : pairs) {
            int row = -1;
            for (std::size_t r = 0; r < quill::kCodePageCount; ++r)
                if (quill::kCodePageCharsets[r].charset == e.charset) row = static_cast<int>(r);
            if (row < 0 || quill::DecodeByte(row, e.byte) != unit) std::abort();
            if (block.bytes[unit & 0xFF][row] != e.byte) std::abort();
            mask |= static_cast<std::uint8_t>(1u << row);
        }
        if (block.mask[unit & 0xFF] != mask) std::abort();
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = quill::DecodeCp1251(bytes);
    const int row = quill::CodePageRow(1251);
    if (text.size() != bytes.size() || row < 0) std::abort();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (text[i] != quill::DecodeByte(row, static_cast<std::uint8_t>(bytes[i]))) std::abort();
    return 0;
}
