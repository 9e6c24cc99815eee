/*
 * Collects the monitors' work areas and hands them, with a window rectangle, to the core placement
 * rule, converting between RECT and ScreenRect both ways. KeepOnScreen and CentreOnScreen apply
 * the result with SetWindowPos.
 */
#include "win/screen.h"

#include <vector>

#include "core/shell/placement.h"

namespace quill {

namespace {

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, RECT*, LPARAM lp) {
    auto* areas = reinterpret_cast<std::vector<ScreenRect>*>(lp);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(monitor, &mi))
        areas->push_back(ScreenRect{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right,
                                    mi.rcWork.bottom});
    // Returning FALSE stops EnumDisplayMonitors once kMaxWorkAreas areas are listed.
    return areas->size() < kMaxWorkAreas;
}

}  // namespace

RECT PlaceOnScreen(const RECT& wanted) {
    std::vector<ScreenRect> areas;
    EnumDisplayMonitors(nullptr, nullptr, &AddWorkArea, reinterpret_cast<LPARAM>(&areas));
    // When no monitor is reported, the primary work area from SystemParametersInfo is used; if
    // that also fails, the list stays empty.
    if (areas.empty()) {
        RECT work{};
        if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
            areas.push_back(ScreenRect{work.left, work.top, work.right, work.bottom});
    }
    const ScreenRect shown = quill::PlaceOnScreen(
        ScreenRect{wanted.left, wanted.top, wanted.right, wanted.bottom}, areas);
    return RECT{shown.left, shown.top, shown.right, shown.bottom};
}

void KeepOnScreen(HWND window) {
    RECT now{};
    if (!window || !GetWindowRect(window, &now)) return;
    const RECT shown = PlaceOnScreen(now);
    if (EqualRect(&shown, &now)) return;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    // When the window is only moved, SWP_NOSIZE keeps its current size.
    if (shown.right - shown.left == now.right - now.left &&
        shown.bottom - shown.top == now.bottom - now.top)
        flags |= SWP_NOSIZE;
    SetWindowPos(window, nullptr, shown.left, shown.top, shown.right - shown.left,
                 shown.bottom - shown.top, flags);
}

void CentreOnScreen(HWND window, HWND over, int width, int height) {
    // Without over, the primary screen's size is the area to centre on.
    RECT o{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (over) GetWindowRect(over, &o);
    // Example: over spanning 0 to 1920 with a width of 800 gives left (0 + 1920 - 800) / 2 = 560.
    const int left = (o.left + o.right - width) / 2, top = (o.top + o.bottom - height) / 2;
    const RECT shown = PlaceOnScreen(RECT{left, top, left + width, top + height});
    SetWindowPos(window, nullptr, shown.left, shown.top, shown.right - shown.left,
                 shown.bottom - shown.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace quill
