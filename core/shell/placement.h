// Where a window is shown: the saved or wanted rectangle brought onto the monitors there are now,
// so a window is never left where nobody can see it (a monitor unplugged, a smaller screen).
#pragma once
#include <cstddef>
#include <span>

namespace quill {

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The monitors looked at; a system reporting more is taken at its first ones.
inline constexpr std::size_t kMaxWorkAreas = 64;

// The rectangle a window wanting `wanted` is shown at, given the work areas of the monitors:
// unchanged while it is fully visible on them; otherwise moved into the work area of the nearest
// monitor (the one it overlaps most, else the closest), keeping its size where that fits and
// shrinking only the side that is larger than the area. No usable work area: `wanted` as it is.
ScreenRect PlaceOnScreen(const ScreenRect& wanted, std::span<const ScreenRect> workAreas);

}  // namespace quill
