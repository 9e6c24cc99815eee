// Window subclassing that keeps the previous window procedure in the window's "WndProcKx"
// property, so any code holding the handle can pass messages on.
#pragma once
#include <windows.h>

namespace quill {

// Installs proc (when not null) and stores the previous procedure. One subclass per window: a
// second SubclassWindow with another procedure would make the first one call itself.
void SubclassWindow(HWND window, WNDPROC proc);
// Reinstalls the stored procedure; the property stays, so a subclass procedure may restore itself
// and still pass the current message on.
void RestoreWindowProc(HWND window);
// The stored procedure's answer, or 0 when none is stored.
LRESULT CallPreviousWndProc(HWND window, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace quill
