/*
 * Splits a dotted file version into a version part and a build number, and composes a mailto link
 * whose subject names the product, version and build.
 */
#include "version.h"

namespace quill {

VersionAndBuild SplitFileVersion(std::u16string_view fileVersion) {
    VersionAndBuild out{std::u16string(fileVersion), {}};
    size_t last = fileVersion.rfind(u'.');
    if (last == std::u16string_view::npos) return out;
    out.build = std::u16string(fileVersion.substr(last + 1));
    if (last > 0) {
        size_t second = fileVersion.rfind(u'.', last - 1);
        if (second != std::u16string_view::npos)
            out.version = std::u16string(fileVersion.substr(0, second));
    }
    if (!out.build.empty() && out.build.size() < 3)
        out.build.insert(0, 3 - out.build.size(), u'0');
    return out;
}

std::u16string ComposeMailtoLink(std::u16string_view email, std::u16string_view productName,
                                 std::u16string_view version, std::u16string_view build,
                                 bool isError) {
    if (email.empty()) return {};
    std::u16string product;
    for (char16_t c : productName) {
        // Only spaces are escaped, as %20; other characters go into the subject unchanged.
        if (c == u' ')
            product += u"%20";
        else
            product += c;
    }
    std::u16string link = u"mailto:";
    link += email;
    link += u"?subject=";
    if (isError) link += u"Error: ";
    link += product;
    link += u"%20%20ver%20";
    link += version;
    link += u"%20%20build%20";
    link += build;
    return link;
}

}  // namespace quill
