// Form encoding and the translation request body.
#include "core/service/form.h"

namespace quill {

std::string UrlEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kKept = "!$'()*-.@_";
    std::string out;
    // Each input byte becomes at most three characters ("%XX"), so this reserve is the worst case.
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // Unsigned, so bytes above 0x7F index kHex correctly: byte 0xE9 gives "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            kKept.find(ch) != kKept.npos) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // A UTF-16 unit yields at most three bytes; a surrogate pair yields four bytes for two units,
    // so this reserve always suffices.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, which is four bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The pre-increment consumes the low surrogate so the loop skips it.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string BuildTranslationBody(std::string_view appId, std::string_view userId,
                                 std::string_view direction, std::u16string_view source) {
    std::string body = "appid=";
    body += appId;
    body += "&userid=";
    body += UrlEncode(userId);
    body += "&directions=";
    // appId and direction go in unencoded, so they must hold no '&', '=' or byte that form
    // encoding would change.
    body += direction;
    body += "&source=";
    body += UrlEncode(Utf16ToUtf8(source));
    return body;
}

}  // namespace quill
