// The scheme filter for links handed to the shell.
#include "core/shell/link_filter.h"

namespace quill {

namespace {

bool StartsWithNoCase(std::u16string_view s, std::string_view prefix) {
    if (s.size() <= prefix.size()) return false;  // the scheme alone opens nothing
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = s[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(prefix[i])) return false;
    }
    return true;
}

}  // namespace

bool IsOpenableLink(std::u16string_view url) {
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://") &&
        !StartsWithNoCase(url, "mailto:")) {
        return false;
    }
    // The shell would split a blank or quote into arguments.
    for (char16_t c : url) {
        if (c <= u' ' || c == u'"' || c == 0x7F) return false;
    }
    return true;
}

}  // namespace quill
