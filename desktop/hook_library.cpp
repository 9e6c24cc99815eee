/*
 * Loads Sysapi.dll by full path from the given folder, resolves its five exports and keeps the
 * function pointers with the parameter record it hands out. Any missing piece throws, so a
 * constructed HookLibrary has every pointer set and a non-null record.
 */
#include "desktop/hook_library.h"

#include "win/text.h"
#include "core/support/error.h"

namespace quill {

namespace {
constexpr wchar_t kLibraryName[] = L"Sysapi.dll";

// Throws instead of returning null, so callers never check the result.
void* Export(HMODULE module, const char* name) {
    auto f = reinterpret_cast<void*>(GetProcAddress(module, name));
    if (!f) throw Error(std::string("Sysapi.dll has no function ") + name + ".");
    return f;
}
}  // namespace

HookLibrary::HookLibrary(const std::wstring& folder) {
    // By full path: a library of this name elsewhere on the search path must never be loaded.
    module_.reset(LoadLibraryExW((folder + kLibraryName).c_str(), nullptr,
                                 LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module_)
        throw Error("Unable to load " + WideToUtf8(folder + kLibraryName) +
                    ". Reinstall the program.");
    using GetParams = SysParams*(WINAPI*)();
    auto getParams = reinterpret_cast<GetParams>(Export(module_.get(), "GetSysParams"));
    startMouse_ = reinterpret_cast<Call>(Export(module_.get(), "StartMouse"));
    startKeyboard_ = reinterpret_cast<Call>(Export(module_.get(), "StartKeyboard"));
    stopKeyboard_ = reinterpret_cast<Call>(Export(module_.get(), "StopKeyboard"));
    stopMouse_ = reinterpret_cast<Call>(Export(module_.get(), "StopMouse"));
    params_ = getParams();
    // Params() dereferences without checking, so a null record must stop construction here.
    if (!params_) throw Error("Sysapi.dll returned no parameter record.");
}

}  // namespace quill
