// The six single-byte Windows code pages the program writes RTF in, as embedded tables, so the
// core gives the same bytes natively and on Windows.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct CodePageCharset {
    std::uint16_t codePage;
    std::uint8_t charset;
};

inline constexpr std::size_t kCodePageCount = 6;
// Also the order of preference when text is split into runs.
inline constexpr std::array<CodePageCharset, kCodePageCount> kCodePageCharsets{{
    {1252, 0}, {1251, 204}, {1250, 238}, {1253, 161}, {1254, 162}, {1257, 186}}};

std::vector<CodePageCharset> GetCodePageCharsets();

struct CharEncoding {
    std::uint8_t byte;
    std::uint8_t charset;
};

// The (byte, character set) pairs under which the unit round-trips, in the table's row order;
// false when no code page holds it.
bool GetCharEncodings(char16_t unit, std::vector<CharEncoding>& pairs);

// Row index of a code page in kCodePageCharsets, or -1.
int CodePageRow(std::uint16_t codePage);

// One byte of code page row `row` as UTF-16 (every byte maps to some unit).
char16_t DecodeByte(int row, std::uint8_t byte);
// Bytes of code page 1251 as UTF-16, one unit per byte.
std::u16string DecodeCp1251(std::string_view bytes);

// Lookup for hot loops: bit r of mask[u & 255] says that row r holds the unit, as bytes[..][r].
struct EncodingBlock {
    std::uint8_t mask[256];
    std::uint8_t bytes[256][kCodePageCount];
};
const EncodingBlock& EncodingBlockOf(char16_t unit);
// All 256 blocks by high byte (blocks no code page touches are one shared empty block).
const EncodingBlock* const* EncodingBlocks();

}  // namespace quill
