// Byte-level helpers of the server: form decoding, UTF-8 checks and UTF-16 lengths, base64.
#include "server/codec.h"

#include <cctype>

namespace quill::server {
namespace {

// Returns the digit's value, 0 to 15, or -1 for any other character so the caller can reject the
// escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> FormDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // A "%" needs two more characters after it, so a trailing "%4" or a lone "%" makes the
            // whole text undecodable.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // Two hex digits form one byte, e.g. "%2F" gives 2*16+15 = 47, the byte of "/"; the
            // result need not be valid UTF-8.
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits just used; the loop's ++i then moves past them.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<FormFields> ParseForm(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        std::size_t amp = body.find('&');
        std::string_view item = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        // Empty segments from "&&" or a trailing "&" are dropped, so "a=1&&b" yields ("a","1") and
        // ("b","").
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        // Only the first "=" splits the segment, so "k=a=b" gives the name "k" and the value
        // "a=b".
        auto name = FormDecode(item.substr(0, eq));
        auto value = FormDecode(eq == std::string_view::npos ? std::string_view()
                                                             : item.substr(eq + 1));
        // One bad escape in any name or value rejects the whole body, not just that field.
        if (!name || !value) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

const std::string* FindField(const FormFields& fields, std::string_view name) {
    for (const auto& [n, v] : fields) {
        // The pointer refers into fields and is valid only while fields is unchanged.
        if (n == name) return &v;
    }
    return nullptr;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        char32_t cp;
        // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 to FF would pass
        // U+10FFFF, so they reach the reject branch along with stray continuation bytes 80 to BF.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and all its continuation bytes must lie inside the text, so a sequence cut
        // off at the end fails.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        // Only lead bytes and ASCII are counted, so the two-byte "é" counts as 1.
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // Lead bytes from F0 up start four-byte sequences, which are the only ones beyond U+FFFF
        // and take a surrogate pair in UTF-16.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string Base64Encode(std::string_view bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Reserves four characters for each started group of three bytes, so 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Handles only full three-byte groups; the test i + 2 < size stops before a tail of one or two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", e.g. "M" becomes "TQ=="; two leftover bytes
    // give three characters and one "=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Frame(std::string_view type, std::string_view utf8_payload) {
    std::string out = "type=";
    out += type;
    out += ";length=";
    // The length counts UTF-16 code units, not bytes, so the payload "é" is two bytes but the
    // header says length=1.
    out += std::to_string(Utf16Length(utf8_payload));
    out += "\r\n";
    out += utf8_payload;
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Compares byte by byte through std::tolower, so only single-byte letters fold; strings of
    // different byte lengths never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<long long> ParseDecimal(std::string_view text, long long max) {
    // A limit of 18 digits keeps v * 10 + 9 within long long, so the loop cannot overflow; an
    // empty or 19-digit string fails before any digit is read.
    if (text.empty() || text.size() > 18) return std::nullopt;
    long long v = 0;
    for (char c : text) {
        // A sign, a blank or any other non-digit rejects the text; leading zeros are accepted, so
        // "007" gives 7.
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

}  // namespace quill::server
