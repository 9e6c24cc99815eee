// Screen scaling: every size in the code is a design size at 96 DPI and is scaled to the DPI
// of the window it is used in, so the program stays crisp at 100-200 % scaling.
#pragma once
#include <windows.h>

namespace quill {

inline constexpr int kDesignDpi = 96;

// The DPI a window is shown at: its monitor's under per-monitor awareness (Windows 10 and
// later), otherwise the system's. Null asks for the system DPI.
int DpiOf(HWND window);

// A design size (at 96 DPI) in pixels at dpi; rounds halves away from zero like MulDiv.
inline int ScaleTo(int designSize, int dpi) { return MulDiv(designSize, dpi, kDesignDpi); }

// A window's scale, fixed when it is created (and updated on WM_DPICHANGED by its owner).
struct Dpi {
    int dpi = kDesignDpi;

    static Dpi Of(HWND window) { return Dpi{DpiOf(window)}; }
    int operator()(int designSize) const { return ScaleTo(designSize, dpi); }
    // Back from pixels to a design size, for values that are saved in design units.
    int Unscale(int pixels) const { return MulDiv(pixels, kDesignDpi, dpi); }
    // Font height for a point size (negative: character height, as LOGFONT wants it).
    int FontHeight(int points) const { return -MulDiv(points, dpi, 72); }
};

// AdjustWindowRectEx at the given DPI (the frame grows with the DPI on Windows 10).
void AdjustWindowRectForDpi(RECT& r, DWORD style, DWORD exStyle, int dpi);

// The system's message font at the given DPI.
LOGFONTW MessageFontAt(int dpi);

}  // namespace quill
