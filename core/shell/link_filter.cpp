// The scheme filter for links handed to the shell.
#include "core/shell/link_filter.h"

#include <type_traits>

namespace quill {

namespace {

template <class Char>
bool StartsWithNoCase(std::basic_string_view<Char> s, std::string_view prefix) {
    if (s.size() <= prefix.size()) return false;  // the scheme alone opens nothing
    for (size_t i = 0; i < prefix.size(); ++i) {
        Char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
        if (c != static_cast<Char>(prefix[i])) return false;
    }
    return true;
}

template <class Char>
bool IsOpenable(std::basic_string_view<Char> url, LinkSchemes schemes) {
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://") &&
        !(schemes == LinkSchemes::kWebAndMail && StartsWithNoCase(url, "mailto:"))) {
        return false;
    }
    for (Char c : url) {
        // Units are compared unsigned so a byte above 0x7F in the 8-bit form is not negative and
        // refused by the <= ' ' test; non-ASCII passes.
        const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
        if (unit <= ' ' || unit == '"' || unit == 0x7F) return false;
    }
    return true;
}

}  // namespace

// Both overloads share one template and differ only in the unit type.
bool IsOpenableLink(std::u16string_view url, LinkSchemes schemes) {
    return IsOpenable(url, schemes);
}

bool IsOpenableLink(std::string_view url, LinkSchemes schemes) {
    return IsOpenable(url, schemes);
}

}  // namespace quill
