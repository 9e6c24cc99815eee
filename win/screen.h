// Windows kept on the screen: the monitors' work areas as they are now, and a window's
// rectangle brought onto them by the core's placement rule.
#pragma once
#include <windows.h>

namespace quill {

// Where a window wanting `wanted` (screen coordinates, outer rectangle) is shown.
RECT PlaceOnScreen(const RECT& wanted);
// Moves (and only if it must, shrinks) the window so that all of it is on a monitor.
void KeepOnScreen(HWND window);
// The window at `wanted` size centred on `over` (the screen when null), kept on the screen.
void CentreOnScreen(HWND window, HWND over, int width, int height);

}  // namespace quill
