// The shape every RTF document we build must have: 7-bit bytes without controls (DEL is text),
// every group closed, escaped braces as text, and the RTF header first.
#pragma once
#include <cstddef>
#include <string>

inline bool ValidRtf(const std::string& rtf) {
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        const auto b = static_cast<unsigned char>(rtf[i]);
        if (b < 0x20 || b > 0x7F) return false;
        if (rtf[i] == '\\') {
            if (++i == rtf.size()) return false;
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}' && --depth < 0) {
            return false;
        }
    }
    return depth == 0 && rtf.rfind("{\\rtf1", 0) == 0;
}
