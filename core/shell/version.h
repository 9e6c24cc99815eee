// The program's version text as shown to users: the short version and the zero-padded build
// taken from a file-version string, and the support mail link built from them.
#pragma once
#include <string>
#include <string_view>

namespace quill {

struct VersionAndBuild {
    std::u16string version;
    std::u16string build;
};

// "3.0.0.11" -> {"3.0", "011"}: the version is cut before the second-last dot, the build is what
// follows the last dot, padded to three digits. Without a dot both stay as given ({text, ""}).
VersionAndBuild SplitFileVersion(std::u16string_view fileVersion);

// "mailto:<email>?subject=[Error: ]<product>%20%20ver%20<version>%20%20build%20<build>", with only
// the product's spaces encoded; empty when there is no e-mail address.
std::u16string ComposeMailtoLink(std::u16string_view email, std::u16string_view productName,
                                 std::u16string_view version, std::u16string_view build,
                                 bool isError);

}  // namespace quill
