// Placeholder, replaced by the real hook library.
#include <windows.h>
#include "core/shell/sys_params.h"
static quill::SysParams g_params;
extern "C" {
__declspec(dllexport) quill::SysParams* __stdcall GetSysParams() { return &g_params; }
__declspec(dllexport) BOOL __stdcall StartKeyboard() { return TRUE; }
__declspec(dllexport) BOOL __stdcall StopKeyboard() { return TRUE; }
__declspec(dllexport) BOOL __stdcall StartMouse() { return TRUE; }
__declspec(dllexport) BOOL __stdcall StopMouse() { return TRUE; }
}
