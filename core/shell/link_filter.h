// Which addresses a link in our windows may hand to the shell: web pages and mail only, so a
// link can never start a program or open a local file.
#pragma once
#include <string_view>

namespace quill {

// True for "http://", "https://" and "mailto:" addresses (any letter case) with something after
// the scheme and no blank, quote or control character anywhere.
bool IsOpenableLink(std::u16string_view url);

}  // namespace quill
