// RTF writing. Escapes are copied with fixed-size stores into buffers with room to spare, and
// UTF-16 text is encoded in one pass, plain ASCII in blocks.
#include "core/text/rtf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text/code_pages.h"

namespace quill {
namespace {

// The text first, so one 16-byte copy moves an escape.
struct Escape {
    char text[15];
    std::uint8_t size;
};

constexpr std::array<Escape, 256> MakeEscapes() {
    std::array<Escape, 256> t{};
    auto set = [&](unsigned b, const char* s) {
        std::uint8_t n = 0;
        while (s[n]) {
            t[b].text[n] = s[n];
            ++n;
        }
        t[b].size = n;
    };
    const char* hex = "0123456789abcdef";
    for (unsigned b = 0; b < 256; ++b) {
        if (b < 0x20) {
            if (b == 0x0D) set(b, "\\par ");
        } else if (b < 0x80) {
            t[b].text[0] = static_cast<char>(b);
            t[b].size = 1;
        } else {
            const char s[5] = {'\\', '\'', hex[b >> 4], hex[b & 15], 0};
            set(b, s);
        }
    }
    set('\\', "\\\\");
    set('{', "\\{");
    set('}', "\\}");
    set(0x91, "\\lquote ");
    set(0x92, "\\rquote ");
    set(0x93, "\\ldblquote ");
    set(0x94, "\\rdblquote ");
    set(0x95, "\\bullet ");
    set(0x96, "\\endash ");
    set(0x97, "\\emdash ");
    set(0xA0, "\\~");
    return t;
}

constexpr std::array<Escape, 256> kEscapes = MakeEscapes();

// Appends a byte's escape at `out`; the caller has counted the room.
inline char* PutEscape(char* out, std::uint8_t byte) {
    const Escape& e = kEscapes[byte];
    std::memcpy(out, e.text, e.size);
    return out + e.size;
}

// The same with a fixed-size copy, for buffers with kSlack bytes of room past the end.
constexpr std::size_t kSlack = sizeof(Escape);
inline char* PutEscapeFast(char* out, std::uint8_t byte) {
    const Escape& e = kEscapes[byte];
    std::memcpy(out, &e, kSlack);
    return out + e.size;
}

// A font name goes into the font table as is, but must not end its entry or the group early.
std::string FontNameText(std::string_view name) {
    std::string out;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || c == ';') continue;
        if (c == '\\' || c == '{' || c == '}') out += '\\';
        out += c;
    }
    return out;
}

void AppendColor(std::string& out, std::uint32_t color) {
    out += "\\red";
    out += std::to_string(color & 0xFF);
    out += "\\green";
    out += std::to_string((color >> 8) & 0xFF);
    out += "\\blue";
    out += std::to_string((color >> 16) & 0xFF);
}

void AppendFormat(std::string& out, const RtfFont& font) {
    out += "\\fs";
    out += std::to_string(2 * static_cast<long long>(font.size));
    if (font.bold) out += "\\b";
    if (font.italic) out += "\\i";
    out += ' ';
}

constexpr int kNoRow = -1;  // a unit that no code page holds: written as "?"

// What a unit of Latin, Greek or Cyrillic text becomes in one code page, ready for an 8-byte
// store, and the rows that do not hold it. Units the page does not hold, or whose escape is
// longer, are missing in every row and take the general path.
struct Entry {
    char text[6];
    std::uint8_t size;
    std::uint8_t missing;  // bit r: row r does not hold the unit; bit 7 always (see kClosed)
};
static_assert(sizeof(Entry) == 8);

constexpr char16_t kFlat = 0x500;
struct UnitTable {
    Entry entries[kCodePageCount][kFlat];
    const EncodingBlock* const* blocks = EncodingBlocks();

    UnitTable() : entries{} {
        for (std::size_t row = 0; row < kCodePageCount; ++row) {
            for (char16_t u = 0; u < kFlat; ++u) {
                const unsigned mask = MaskOf(u);
                const Escape& e = kEscapes[ByteOf(u, row)];
                Entry& entry = entries[row][u];
                entry.missing = 0xFF;
                if ((mask >> row & 1) == 0 || e.size > sizeof entry.text) continue;
                std::memcpy(entry.text, e.text, sizeof entry.text);
                entry.size = e.size;
                entry.missing = static_cast<std::uint8_t>(~mask);
            }
        }
    }
    unsigned MaskOf(char16_t u) const { return blocks[u >> 8]->mask[u & 0xFF]; }
    std::uint8_t ByteOf(char16_t u, int row) const { return blocks[u >> 8]->bytes[u & 0xFF][row]; }
};

const UnitTable& Units() {
    static const UnitTable table;
    return table;
}

// The units of a block of 16: all plain ASCII (printable and not \ { }, the same bytes in every
// code page), all below kFlat, or other.
enum class Block { kPlain, kFlat, kOther };
constexpr std::size_t kBlock = 16;

#if defined(__SSE2__)
// Also stores the low bytes of the units at `out`, which a plain block keeps.
inline Block Classify(const char16_t* p, char* out) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    // Units from `limit` up saturate to 0x8000 and more, the sign bit of a packed byte.
    auto from = [](__m128i v, int limit) {
        return _mm_adds_epu16(v, _mm_set1_epi16(static_cast<short>(0x8000 - limit)));
    };
    auto notPlain = [&](__m128i v) {
        __m128i f = from(_mm_sub_epi16(v, _mm_set1_epi16(0x20)), 0x60);
        f = _mm_or_si128(f, _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
        f = _mm_or_si128(f, _mm_cmpeq_epi16(v, _mm_set1_epi16('{')));
        return _mm_or_si128(f, _mm_cmpeq_epi16(v, _mm_set1_epi16('}')));
    };
    if (_mm_movemask_epi8(_mm_packs_epi16(notPlain(a), notPlain(b))) == 0) return Block::kPlain;
    const __m128i high = _mm_packs_epi16(from(a, kFlat), from(b, kFlat));
    return _mm_movemask_epi8(high) == 0 ? Block::kFlat : Block::kOther;
}
#else
inline Block Classify(const char16_t* p, char*) {
    return *std::max_element(p, p + kBlock) < kFlat ? Block::kFlat : Block::kOther;
}
#endif

// Writes the runs of a text in one pass. A segment grows while some code page holds all its
// units (`mask`); the first of those pages wins, so the segment is written in it as it grows and
// rewritten in the rare case a later unit drops that page from the mask.
class RunWriter {
public:
    RunWriter(int firstFont, std::string_view fontName, std::u16string_view text)
        : text_(text), firstFont_(firstFont), name_(FontNameText(fontName)) {
        cap_ = 4 * text.size() + 2 * kBlockRoom;
        buf_.reset(new char[cap_]);
        size_ = Write(buf_.get()) - buf_.get();
    }

    std::string_view Body() const { return {buf_.get(), size_}; }
    std::string& FontTable() { return fontTable_; }
    int Fonts() const { return fonts_; }

private:
    static constexpr unsigned kClosed = 0x80;  // mask while no segment is open: holds nothing
    // A font switch ("\f" and an int) and the longest escape per unit, and a fixed-size copy.
    static constexpr std::size_t kUnitRoom = 14 + 11;
    static constexpr std::size_t kBlockRoom = kBlock * kUnitRoom + kSlack + 1;

    char* Write(char* out) {
        const UnitTable& units = Units();
        const char16_t* text = text_.data();
        const std::size_t n = text_.size();
        // The state of the open segment, kept in locals: stores to the buffer may alias members.
        unsigned mask = kClosed;
        const Entry* entries = units.entries[0];
        auto put = [&](std::size_t i) __attribute__((always_inline)) {
            out = Put(out, i);
            mask = mask_;
            entries = units.entries[std::max(cur_, 0)];
        };
        std::size_t i = 0;
        while (i < n) {
            out = Reserve(out, kBlockRoom);
            const Block block = n - i >= kBlock ? Classify(text + i, out) : Block::kOther;
            if (block == Block::kPlain && mask != kClosed) {
                out += kBlock;
                i += kBlock;
            } else if (block != Block::kOther) {
                for (const std::size_t stop = i + kBlock; i < stop; ++i) {
                    const Entry& e = entries[text[i]];
                    if ((e.missing & mask) != 0) [[unlikely]] {
                        put(i);
                    } else {
                        std::memcpy(out, &e, sizeof e);
                        out += e.size;
                    }
                }
            } else {
                for (const std::size_t stop = std::min(n, i + kBlock); i < stop; ++i) {
                    const char16_t u = text[i];
                    if (u < kFlat && (entries[u].missing & mask) == 0) {
                        std::memcpy(out, &entries[u], sizeof(Entry));
                        out += entries[u].size;
                    } else {
                        put(i);
                    }
                }
            }
        }
        return out;
    }

    // Unit i the tables do not give at once: a change of segment, or any unit from kFlat up.
    char* Put(char* out, std::size_t i) {
        const UnitTable& units = Units();
        const char16_t u = text_[i];
        const unsigned unitMask = units.MaskOf(u);
        if ((mask_ & unitMask) != mask_) {
            out = Change(out, i, mask_ & unitMask, unitMask);
            if (mask_ == kClosed) return out;
        }
        return PutEscapeFast(out, units.ByteOf(u, cur_));
    }

    // Unit i changes the open segment: `held` is what is left of its mask.
    char* Change(char* out, std::size_t i, unsigned held, unsigned unitMask) {
        if (held != 0) {
            mask_ = held;
            return Lowest(held) == cur_ ? out : Rewrite(out, i);
        }
        if (unitMask == 0) {
            // "?" keeps the current font, or takes the Western one when none is open yet.
            if (cur_ == kNoRow) out = Switch(out, 0);
            *out++ = '?';
            mask_ = kClosed;
            return out;
        }
        mask_ = unitMask;
        start_ = i;
        startOut_ = out - buf_.get();
        before_ = cur_;
        fontsBefore_ = fonts_;
        tableBefore_ = fontTable_.size();
        const int row = Lowest(unitMask);
        return row == cur_ ? out : Switch(out, row);
    }

    // Writes the open segment again, up to unit i, in the first code page left in its mask.
    char* Rewrite(char* out, std::size_t i) {
        if (fonts_ != fontsBefore_) {  // the font the segment opened is not used after all
            switches_[cur_].clear();
            fontTable_.resize(tableBefore_);
            fonts_ = fontsBefore_;
        }
        cur_ = before_;
        out = Reserve(buf_.get() + startOut_, kUnitRoom * (i - start_) + kBlockRoom);
        const int row = Lowest(mask_);
        if (row != cur_) out = Switch(out, row);
        const UnitTable& units = Units();
        for (std::size_t k = start_; k < i; ++k) {
            out = PutEscapeFast(out, units.ByteOf(text_[k], row));
        }
        return out;
    }

    char* Switch(char* out, int row) {
        std::string& s = switches_[row];
        if (s.empty()) {
            const std::string number = std::to_string(firstFont_ + fonts_);
            s = "\\f" + number + " ";
            fontTable_ += "{\\f" + number + "\\fnil\\fcharset" +
                          std::to_string(kCodePageCharsets[row].charset) + " " + name_ + ";}";
            ++fonts_;
        }
        std::memcpy(out, s.data(), s.size());
        cur_ = row;
        return out + s.size();
    }

    // Room for `room` bytes at out, which moves when the buffer grows.
    char* Reserve(char* out, std::size_t room) {
        const std::size_t used = out - buf_.get();
        if (cap_ - used >= room) [[likely]] return out;
        cap_ = std::max(2 * cap_, used + room);
        std::unique_ptr<char[]> grown(new char[cap_]);
        std::memcpy(grown.get(), buf_.get(), used);
        buf_ = std::move(grown);
        return buf_.get() + used;
    }

    static int Lowest(unsigned mask) { return __builtin_ctz(mask); }

    std::u16string_view text_;
    int firstFont_;
    std::string name_;
    std::unique_ptr<char[]> buf_;  // not zero-filled: only what is written is read
    std::size_t cap_ = 0, size_ = 0;

    std::string fontTable_;
    std::string switches_[kCodePageCount];
    int fonts_ = 0;
    int cur_ = kNoRow;  // the code page of the font switched on

    // The open segment (or the one being opened).
    unsigned mask_ = kClosed;
    std::size_t start_ = 0, startOut_ = 0, tableBefore_ = 0;
    int before_ = kNoRow, fontsBefore_ = 0;
};

void AppendEscaped(std::string& out, std::string_view ansi) {
    std::size_t size = 0;
    for (char c : ansi) size += kEscapes[static_cast<unsigned char>(c)].size;
    const std::size_t start = out.size();
    out.resize(start + size);
    char* p = out.data() + start;
    for (char c : ansi) p = PutEscape(p, static_cast<unsigned char>(c));
}

}  // namespace

std::string EscapeRtfText(std::string_view ansi) {
    std::string out;
    AppendEscaped(out, ansi);
    return out;
}

std::string BuildRtf(const RtfFont& font, std::string_view ansiText, std::uint8_t charset) {
    std::string out;
    out.reserve(160 + font.name.size() + ansiText.size() * 2);
    out += "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil MS Sans Serif;}{\\f1\\fnil\\fcharset";
    out += std::to_string(charset);
    out += ' ';
    out += FontNameText(font.name);
    out += ";}}{\\colortbl\\red0\\green0\\blue0;";
    AppendColor(out, font.color);
    out += ";}\\deflang1033\\pard\\plain\\f1\\cf1";
    AppendFormat(out, font);
    AppendEscaped(out, ansiText);
    out += '}';
    return out;
}

std::string BuildRtfW(const RtfFont& font, std::u16string_view text) {
    RunWriter runs(1, font.name, text);
    std::string out;
    out.reserve(160 + runs.FontTable().size() + runs.Body().size());
    out += "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil MS Sans Serif;}";
    out += runs.FontTable();
    out += "}{\\colortbl";
    AppendColor(out, font.color);
    out += ";}\\deflang1033\\pard\\plain\\cf0";
    AppendFormat(out, font);
    out += runs.Body();
    out += '}';
    return out;
}

int EncodeRtfRuns(int firstFont, std::string_view fontName, std::u16string_view text,
                  std::string& fontTable, std::string& body) {
    RunWriter runs(firstFont, fontName, text);
    body.assign(runs.Body());
    fontTable = std::move(runs.FontTable());
    return runs.Fonts();
}

}  // namespace quill
