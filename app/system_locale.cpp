/*
 * Wraps two user-locale queries. SystemCaseFold lower-cases 8-bit text with LCMapStringA and falls
 * back to FoldAscii when that fails. SystemDateFormat reads the short date pattern to set the
 * field order and the padding flags.
 */
#include "app/system_locale.h"

#include <windows.h>

#include <climits>

namespace quill {

std::string SystemCaseFold(std::string_view text) {
    // Empty text and sizes over INT_MAX, which LCMapStringA's int lengths cannot express, are
    // returned unchanged.
    if (text.empty() || text.size() > INT_MAX) return std::string(text);
    std::string out(text.size(), '\0');
    int n = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_LOWERCASE, text.data(),
                         static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
    if (n <= 0) return FoldAscii(text);
    out.resize(static_cast<size_t>(n));
    return out;
}

DateFormat SystemDateFormat() {
    DateFormat f;
    char pattern[80] = {};
    if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, pattern, sizeof pattern)) return f;
    std::string_view p(pattern);
    size_t d = p.find('d'), m = p.find('M'), y = p.find('y');
    // Order follows the first d, M and y: yyyy-MM-dd gives YMD, M/d/yyyy gives MDY, dd.MM.yyyy
    // gives DMY. A pattern lacking any of the three letters keeps the default DateFormat.
    if (d == p.npos || m == p.npos || y == p.npos) return f;
    if (y < m && m < d)
        f.order = DateOrder::YMD;
    else if (m < d)
        f.order = DateOrder::MDY;
    else
        f.order = DateOrder::DMY;
    f.padDay = p.find("dd") != p.npos;
    f.padMonth = p.find("MM") != p.npos;
    f.fullYear = p.find("yyyy") != p.npos;
    return f;
}

}  // namespace quill
