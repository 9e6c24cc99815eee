/*
 * Reads a file's version resource by loading the whole block, taking the first language and
 * code-page pair from its Translation table, and looking up each string under the prefix built
 * from that pair. FileVersion is split into version and build by the core code, and any missing
 * item stays empty. BuildMailtoLink hands the e-mail address, product name, version and build to
 * ComposeMailtoLink.
 */
#include "version_info.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "core/shell/version.h"
#include "text.h"

namespace quill {

namespace {
std::wstring QueryString(const std::vector<BYTE>& data, const std::wstring& key) {
    void* value = nullptr;
    UINT length = 0;
    // A missing key or null value gives an empty string.
    if (!VerQueryValueW(data.data(), key.c_str(), &value, &length) || !value) return {};
    // The length may or may not count the terminating null; the text ends at the first one.
    const auto* text = static_cast<const wchar_t*>(value);
    return std::wstring(text, wcsnlen(text, length));
}
}  // namespace

VersionInfo ReadVersionInfo() { return ReadVersionInfo(ModulePath()); }

VersionInfo ReadVersionInfo(const std::wstring& path) {
    VersionInfo info;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A size of 0 means there is no readable resource, so every field stays empty.
    if (size == 0) return info;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return info;

    void* value = nullptr;
    UINT length = 0;
    // At least one pair of WORDs, language then code page, is needed to build the prefix.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) || !value ||
        length < 2 * sizeof(WORD))
        return info;
    const auto* translation = static_cast<const WORD*>(value);
    wchar_t prefix[40];
    // Language 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904B0\", which fits well
    // within the 40-character buffer.
    swprintf(prefix, 40, L"\\StringFileInfo\\%04X%04X\\", translation[0], translation[1]);

    std::wstring fileVersion = QueryString(data, prefix + std::wstring(L"FileVersion"));
    info.companyName = QueryString(data, prefix + std::wstring(L"CompanyName"));
    info.productName = QueryString(data, prefix + std::wstring(L"ProductName"));
    info.fileDescription = QueryString(data, prefix + std::wstring(L"FileDescription"));
    info.legalCopyright = QueryString(data, prefix + std::wstring(L"LegalCopyright"));
    info.email = QueryString(data, prefix + std::wstring(L"Email"));
    info.www = QueryString(data, prefix + std::wstring(L"WWW"));
    info.icq = QueryString(data, prefix + std::wstring(L"ICQ"));

    // The split is done on UTF-16 text, and the parts are converted back to wide strings.
    VersionAndBuild split = SplitFileVersion(ToU16(fileVersion));
    info.version = ToWide(split.version);
    info.build = ToWide(split.build);
    return info;
}

// This overload rereads the running executable's resource on every call.
std::wstring BuildMailtoLink(bool isError) { return BuildMailtoLink(ReadVersionInfo(), isError); }

std::wstring BuildMailtoLink(const VersionInfo& info, bool isError) {
    return ToWide(ComposeMailtoLink(ToU16(info.email), ToU16(info.productName),
                                    ToU16(info.version), ToU16(info.build), isError));
}

}  // namespace quill
