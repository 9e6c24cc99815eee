// DPI queries that use the newer per-monitor calls where the system has them.
#include "win/dpi.h"
#include "win/handle.h"

namespace quill {

namespace {

// Looks up a user32 export by name and gives null when the system lacks it, so each caller falls
// back to the older call.
template <typename F>
F User32Proc(const char* name) {
    static HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                  : nullptr;
}

int SystemDpi() {
    ScopedDC dc(nullptr);
    // The screen's LOGPIXELSY is used; no DC or a zero result gives kDesignDpi.
    int dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : kDesignDpi;
    return dpi > 0 ? dpi : kDesignDpi;
}

}  // namespace

int DpiOf(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static auto forWindow = User32Proc<GetDpiForWindowFn>("GetDpiForWindow");
    if (window && forWindow) {
        UINT dpi = forWindow(window);
        // GetDpiForWindow gives 0 for an invalid window, which falls through to the system DPI.
        if (dpi > 0) return static_cast<int>(dpi);
    }
    return SystemDpi();
}

void AdjustWindowRectForDpi(RECT& r, DWORD style, DWORD exStyle, int dpi) {
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static auto adjust = User32Proc<AdjustFn>("AdjustWindowRectExForDpi");
    // When the newer call is missing or fails, the plain call ignores dpi.
    if (adjust && adjust(&r, style, FALSE, exStyle, static_cast<UINT>(dpi))) return;
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
}

LOGFONTW MessageFontAt(int dpi) {
    using InfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static auto infoForDpi = User32Proc<InfoForDpiFn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    if (infoForDpi &&
        infoForDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, static_cast<UINT>(dpi)))
        return ncm.lfMessageFont;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    // The system's metrics are at the system DPI.
    int system = SystemDpi();
    // For example, a height of -12 at 96 DPI becomes -18 at 144; MulDiv rounds the result.
    if (system != dpi) ncm.lfMessageFont.lfHeight = MulDiv(ncm.lfMessageFont.lfHeight, dpi, system);
    return ncm.lfMessageFont;
}

}  // namespace quill
