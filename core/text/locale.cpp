// Primary language to character set; Serbo-Croatian needs the whole locale to tell the scripts.
#include "core/text/locale.h"

#include "core/support/error.h"

namespace quill {

// Only the low ten bits, the primary language, pick the set. For example, 1049 & 0x3FF = 25, which
// gives 204.
std::optional<std::uint8_t> CharsetOfLocale(std::uint32_t lcid) {
    switch (lcid & 0x3FF) {
    case 1:
        return 178;
    case 2: case 25: case 34: case 35: case 47:
        return 204;
    case 3: case 6: case 7: case 9: case 10: case 11: case 12: case 15: case 16: case 19:
    case 20: case 22: case 29: case 33: case 41: case 45: case 56:
        return 0;
    case 5: case 14: case 21: case 24: case 27: case 28: case 36:
        return 238;
    case 8:
        return 161;
    case 13:
        return 177;
    case 31:
        return 162;
    case 37: case 38: case 39:
        return 186;
    // Language 26 spans several sublanguages, so the full identifier decides: 1050 and 2074 give
    // 0, 3098 gives 204, and any other gives nothing.
    case 26:
        if (lcid == 1050 || lcid == 2074) return 0;
        if (lcid == 3098) return 204;
        return std::nullopt;
    }
    return std::nullopt;
}

std::uint8_t LocaleToCharset(std::uint32_t lcid,
                             const std::function<std::string(std::uint16_t)>& languageName) {
    if (auto charset = CharsetOfLocale(lcid)) return *charset;
    // An empty languageName leaves the name blank in the message rather than failing.
    const std::string name = languageName ? languageName(LangIdFromLcid(lcid)) : std::string();
    throw Error("Cannot convert " + name + " Locale to Charset");
}

}  // namespace quill
