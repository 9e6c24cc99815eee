// Which addresses the program may hand to the shell: web pages, and mail where a window of ours
// offers it, so a link can never start a program or open a local file.
#pragma once
#include <string_view>

namespace quill {

enum class LinkSchemes {
    kWeb,         // "http://", "https://": what a server may send
    kWebAndMail,  // and "mailto:": our own About box
};

// True for an address of an allowed scheme (any letter case) with something after the scheme
// and no blank, quote or control character anywhere (the shell would split it into arguments).
// The 8-bit form takes UTF-8 or bytes: only ASCII is looked at.
bool IsOpenableLink(std::u16string_view url, LinkSchemes schemes);
bool IsOpenableLink(std::string_view url, LinkSchemes schemes);

}  // namespace quill
