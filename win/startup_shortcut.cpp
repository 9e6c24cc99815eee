/*
 * Finds the user's Startup folder through the shell and creates, checks or deletes a named .lnk
 * shortcut there. Each call derives the path again, and an empty path means there is no Startup
 * folder. Creation goes through the IShellLinkW and IPersistFile COM interfaces inside a ComScope,
 * with failed HRESULTs turned into Error.
 */
#include "startup_shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "core/support/error.h"
#include "handle.h"
#include "helpers.h"
#include "os_error.h"

namespace quill {

namespace {
// COM for the calling thread while a shortcut is written; balanced only when this call took it.
class ComScope {
public:
    // CoInitializeEx also succeeds (S_FALSE) when COM is already on this thread, and that call
    // must be balanced too. A failure, such as a different apartment mode, leaves COM as it was
    // and skips CoUninitialize.
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        char code[16];
        // Eight hex digits: 0x80004005 gives "Saving the startup shortcut failed (0x80004005)".
        wsprintfA(code, "%08lX", static_cast<unsigned long>(hr));
        throw Error(std::string(what) + " failed (0x" + code + ")");
    }
}
}  // namespace

std::wstring GetStartupFolder() {
    LPITEMIDLIST items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_STARTUP, &items)) || !items) return {};
    wchar_t path[MAX_PATH] = {};
    // The shell's ID list is COM task memory, freed when owner goes out of scope after the path is
    // read.
    TaskMemory owner(items);
    BOOL ok = SHGetPathFromIDListW(items, path);
    return ok ? std::wstring(path) : std::wstring{};
}

std::wstring StartupShortcutPath(const std::wstring& name) {
    // Without a Startup folder there is no shortcut, rather than one in the current directory.
    std::wstring folder = GetStartupFolder();
    return folder.empty() ? std::wstring{} : WithTrailingBackslash(folder) + name + L".lnk";
}

bool StartupShortcutExists(const std::wstring& name) {
    std::wstring path = StartupShortcutPath(name);
    if (path.empty()) return false;
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder with the shortcut's name does not count as the shortcut.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void CreateStartupShortcut(const std::wstring& name, const std::wstring& target) {
    std::wstring path = StartupShortcutPath(name);
    if (path.empty()) throw Error("The Startup folder cannot be found");
    // com is declared before the interface pointers, so they are released before COM is
    // uninitialised.
    ComScope com;
    ComPtr<IShellLinkW> link;
    Check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                           IID_IShellLinkW, reinterpret_cast<void**>(link.GetAddressOf())),
          "Creating a shell link");
    ComPtr<IPersistFile> file;
    Check(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.GetAddressOf())),
          "Creating a shell link");

    // The working directory is the target's folder with its backslash: "C:\Tools\app.exe" gives
    // "C:\Tools\", and a target without a backslash gives an empty one.
    size_t slash = target.find_last_of(L'\\');
    std::wstring folder =
        slash == std::wstring::npos ? std::wstring{} : target.substr(0, slash + 1);
    link->SetDescription(name.c_str());
    link->SetPath(target.c_str());
    link->SetWorkingDirectory(folder.c_str());
    link->SetIconLocation(target.c_str(), 0);
    Check(file->Save(path.c_str(), FALSE), "Saving the startup shortcut");
}

void DeleteStartupShortcut(const std::wstring& name) {
    std::wstring path = StartupShortcutPath(name);
    if (path.empty() || DeleteFileW(path.c_str())) return;
    DWORD error = GetLastError();
    // A shortcut that is already gone is no error; SetLastError puts the code back for
    // OsError::Last.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    SetLastError(error);
    throw OsError::Last("DeleteFile");
}

}  // namespace quill
