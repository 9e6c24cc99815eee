#include "core/shell/placement.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quill {

namespace {

using i64 = std::int64_t;

bool Usable(const ScreenRect& r) { return r.right > r.left && r.bottom > r.top; }

i64 Overlap(const ScreenRect& a, const ScreenRect& b) {
    const i64 w = std::min<i64>(a.right, b.right) - std::max<i64>(a.left, b.left);
    const i64 h = std::min<i64>(a.bottom, b.bottom) - std::max<i64>(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared gap between two rectangles (0 when they touch or overlap).
i64 GapSquared(const ScreenRect& a, const ScreenRect& b) {
    const i64 dx = std::max<i64>({0, i64{b.left} - a.right, i64{a.left} - b.right});
    const i64 dy = std::max<i64>({0, i64{b.top} - a.bottom, i64{a.top} - b.bottom});
    return dx * dx + dy * dy;
}

// Every point of `r` lies on some area: the plane is cut at every area edge inside `r` and each
// cell checked, which is exact for any arrangement (side by side, stacked, of unequal heights).
bool Covered(const ScreenRect& r, std::span<const ScreenRect> areas) {
    std::vector<int> xs{r.left, r.right}, ys{r.top, r.bottom};
    for (const ScreenRect& a : areas) {
        for (int x : {a.left, a.right})
            if (x > r.left && x < r.right) xs.push_back(x);
        for (int y : {a.top, a.bottom})
            if (y > r.top && y < r.bottom) ys.push_back(y);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const ScreenRect cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
            if (std::none_of(areas.begin(), areas.end(),
                             [&](const ScreenRect& a) { return Overlap(cell, a) > 0; }))
                return false;
        }
    return true;
}

// One side of the window placed inside [low, high): kept where it fits, else moved in.
void Fit(i64 from, i64 size, int low, int high, int& outFrom, int& outTo) {
    size = std::min<i64>(size, i64{high} - low);
    from = std::clamp<i64>(from, low, high - size);
    outFrom = static_cast<int>(from);
    outTo = static_cast<int>(from + size);
}

}  // namespace

ScreenRect PlaceOnScreen(const ScreenRect& wanted, std::span<const ScreenRect> workAreas) {
    std::vector<ScreenRect> areas;
    for (const ScreenRect& a : workAreas.first(std::min(workAreas.size(), kMaxWorkAreas)))
        if (Usable(a)) areas.push_back(a);
    if (areas.empty()) return wanted;

    // A window of no size is placed as a point.
    const i64 width = std::max<i64>(0, i64{wanted.right} - wanted.left);
    const i64 height = std::max<i64>(0, i64{wanted.bottom} - wanted.top);
    const ScreenRect probe{wanted.left, wanted.top, static_cast<int>(wanted.left + std::max<i64>(width, 1)),
                           static_cast<int>(wanted.top + std::max<i64>(height, 1))};
    if (Usable(wanted) && Covered(wanted, areas)) return wanted;

    const ScreenRect* nearest = &areas.front();
    i64 bestOverlap = -1, bestGap = 0;
    for (const ScreenRect& a : areas) {
        const i64 overlap = Overlap(probe, a);
        const i64 gap = GapSquared(probe, a);
        if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && gap < bestGap)) {
            nearest = &a;
            bestOverlap = overlap;
            bestGap = gap;
        }
    }
    ScreenRect shown;
    Fit(wanted.left, width, nearest->left, nearest->right, shown.left, shown.right);
    Fit(wanted.top, height, nearest->top, nearest->bottom, shown.top, shown.bottom);
    return shown;
}

}  // namespace quill
