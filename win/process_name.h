// The program file name of a process, for the hook and selection libraries (header-only, so
// the libraries need nothing else of win/).
#pragma once
#include <windows.h>

#include "win/handle.h"

namespace quill {

inline constexpr DWORD kProcessPathUnits = 1024;

// The file name part ("NOTEPAD.EXE") of the program path of process pid, written to `path`;
// null when it cannot be read. *end is where the name ends (its terminating zero).
inline const wchar_t* ProcessFileName(DWORD pid, wchar_t (&path)[kProcessPathUnits],
                                      const wchar_t** end = nullptr) noexcept {
    const KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return nullptr;
    DWORD size = kProcessPathUnits;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &size) || size == 0 ||
        size >= kProcessPathUnits)
        return nullptr;
    const wchar_t* name = path;
    for (DWORD i = 0; i < size; ++i)
        if (path[i] == L'\\' || path[i] == L'/') name = path + i + 1;
    if (end) *end = path + size;
    return name;
}

}  // namespace quill
