// RTF writing. Output sizes are counted before anything is written, so each document is built
// in one allocation without zero-filling a worst-case buffer.
#include "core/text/rtf.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/text/code_pages.h"

namespace quill {
namespace {

struct Escape {
    std::uint8_t size;
    char text[15];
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
constexpr std::size_t kSlack = sizeof(Escape::text);
inline char* PutEscapeFast(char* out, std::uint8_t byte) {
    const Escape& e = kEscapes[byte];
    std::memcpy(out, e.text, kSlack);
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

struct Segment {
    std::size_t begin, end;
    int row;
    int switchTo;  // row whose font switch precedes the segment, or -1
};

// How EncodeRtfRuns will write a text: its segments, font table and body size.
struct RunPlan {
    std::vector<Segment> segments;
    std::string fontTable;
    std::string switches[kCodePageCount];
    std::size_t bodySize = 0;
    int fonts = 0;
};

using Blocks = const EncodingBlock* const*;
inline unsigned MaskOf(Blocks b, char16_t u) { return b[u >> 8]->mask[u & 0xFF]; }
inline std::uint8_t ByteOf(Blocks b, char16_t u, int row) {
    return b[u >> 8]->bytes[u & 0xFF][row];
}

RunPlan Plan(int firstFont, std::string_view fontName, std::u16string_view text) {
    RunPlan plan;
    const Blocks blocks = EncodingBlocks();
    const std::string name = FontNameText(fontName);
    int current = kNoRow;  // the character set "none"
    const std::size_t n = text.size();
    std::size_t p = 0;
    while (p < n) {
        unsigned mask = MaskOf(blocks, text[p]);
        Segment seg{p, p + 1, kNoRow, kNoRow};
        if (mask != 0) {
            // Every row still in `mask` holds all units so far; the last rows standing have the
            // longest run, and the first of them in row order wins.
            std::size_t q = p + 1;
            while (q < n) {
                const unsigned next = mask & MaskOf(blocks, text[q]);
                if (next == 0) break;
                mask = next;
                ++q;
            }
            seg.end = q;
            seg.row = __builtin_ctz(mask);
        }
        // "?" keeps the current font, or takes the Western one when none is open yet.
        const int row = seg.row != kNoRow ? seg.row : (current != kNoRow ? current : 0);
        if (row != current) {
            if (plan.switches[row].empty()) {
                const std::string number = std::to_string(firstFont + plan.fonts);
                plan.switches[row] = "\\f" + number + " ";
                plan.fontTable += "{\\f" + number + "\\fnil\\fcharset" +
                                  std::to_string(kCodePageCharsets[row].charset) + " " + name +
                                  ";}";
                ++plan.fonts;
            }
            seg.switchTo = row;
            plan.bodySize += plan.switches[row].size();
            current = row;
        }
        if (seg.row == kNoRow) {
            plan.bodySize += 1;
        } else {
            for (std::size_t i = seg.begin; i < seg.end; ++i) {
                plan.bodySize += kEscapes[ByteOf(blocks, text[i], seg.row)].size;
            }
        }
        plan.segments.push_back(seg);
        p = seg.end;
    }
    return plan;
}

char* WriteBody(const RunPlan& plan, std::u16string_view text, char* out) {
    const Blocks blocks = EncodingBlocks();
    for (const Segment& seg : plan.segments) {
        if (seg.switchTo != kNoRow) {
            const std::string& s = plan.switches[seg.switchTo];
            std::memcpy(out, s.data(), s.size());
            out += s.size();
        }
        if (seg.row == kNoRow) {
            *out++ = '?';
            continue;
        }
        for (std::size_t i = seg.begin; i < seg.end; ++i) {
            out = PutEscapeFast(out, ByteOf(blocks, text[i], seg.row));
        }
    }
    return out;
}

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
    const RunPlan plan = Plan(1, font.name, text);
    std::string out;
    out.reserve(160 + plan.fontTable.size() + plan.bodySize + kSlack);
    out += "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil MS Sans Serif;}";
    out += plan.fontTable;
    out += "}{\\colortbl";
    AppendColor(out, font.color);
    out += ";}\\deflang1033\\pard\\plain\\cf0";
    AppendFormat(out, font);
    const std::size_t start = out.size();
    out.resize(start + plan.bodySize + kSlack);
    WriteBody(plan, text, out.data() + start);
    out.resize(start + plan.bodySize);
    out += '}';
    return out;
}

int EncodeRtfRuns(int firstFont, std::string_view fontName, std::u16string_view text,
                  std::string& fontTable, std::string& body) {
    RunPlan plan = Plan(firstFont, fontName, text);
    body.assign(plan.bodySize + kSlack, '\0');
    WriteBody(plan, text, body.data());
    body.resize(plan.bodySize);
    fontTable = std::move(plan.fontTable);
    return plan.fonts;
}

}  // namespace quill
