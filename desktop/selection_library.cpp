#include "desktop/selection_library.h"

#include "app/support/text.h"
#include "core/support/error.h"

namespace quill {

namespace {
constexpr wchar_t kLibraryName[] = L"QuillLib.dll";
}  // namespace

bool ClipboardChangesIgnored() {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, kNoClipboardEvent);
    if (!event) return false;
    CloseHandle(event);
    return true;
}

SelectionLibrary::SelectionLibrary(const std::wstring& folder) {
    // By full path, as Sysapi.dll: no library of this name elsewhere may be loaded.
    module_.reset(LoadLibraryExW((folder + kLibraryName).c_str(), nullptr,
                                 LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module_)
        throw Error("Unable to load " + WideToUtf8(folder + kLibraryName) +
                    ". Hot-key translation is not available; reinstall the program.");
    getSelection_ = reinterpret_cast<Call>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "GetSelection")));
    if (!getSelection_) throw Error("QuillLib.dll has no function GetSelection.");
}

bool SelectionLibrary::GetSelection(char* appName, std::u16string& text) const {
    const char* ansi = nullptr;
    const wchar_t* wide = nullptr;
    if (!getSelection_(appName, &ansi, &wide)) return false;
    // The library keeps its texts; only the wide one is used, and copied at once.
    text = wide ? std::u16string(reinterpret_cast<const char16_t*>(wide)) : std::u16string();
    return true;
}

}  // namespace quill
