// The program's identity from its own version resource: product name (the window caption and
// the key a second instance finds us by), version and build, support addresses.
#pragma once
#include <string>

namespace quill {

struct VersionInfo {
    std::wstring version;  // "3.0" from FileVersion 3.0.0.11
    std::wstring build;    // "011"
    std::wstring companyName;
    std::wstring productName;
    std::wstring fileDescription;
    std::wstring legalCopyright;
    std::wstring email;
    std::wstring www;
    std::wstring icq;
};

// Reads the running executable's version resource afresh; what is missing stays empty.
VersionInfo ReadVersionInfo();
// Same, from any file with a version resource.
VersionInfo ReadVersionInfo(const std::wstring& path);

// The support mail link ("mailto:...?subject=[Error: ]Product%20%20ver%20..."); empty without an
// e-mail address.
std::wstring BuildMailtoLink(bool isError);
std::wstring BuildMailtoLink(const VersionInfo& info, bool isError);

}  // namespace quill
