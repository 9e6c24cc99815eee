// The program's side of Sysapi.dll: loaded from the program folder, it owns the shared record
// and watches the keyboard and mouse for the hot keys.
#pragma once
#include <windows.h>

#include <string>

#include "win/handle.h"
#include "core/shell/sys_params.h"

namespace quill {

class HookLibrary {
public:
    // Loads the library from `folder` (with trailing backslash); throws quill::Error if it or
    // one of its exports is missing.
    explicit HookLibrary(const std::wstring& folder);

    SysParams& Params() const { return *params_; }
    void StartMouse() const { startMouse_(); }
    void StartKeyboard() const { startKeyboard_(); }
    void StopKeyboard() const { stopKeyboard_(); }
    void StopMouse() const { stopMouse_(); }

private:
    using Call = BOOL(WINAPI*)();
    ModuleHandle module_;
    SysParams* params_ = nullptr;
    Call startMouse_ = nullptr, startKeyboard_ = nullptr, stopKeyboard_ = nullptr,
         stopMouse_ = nullptr;
};

}  // namespace quill
