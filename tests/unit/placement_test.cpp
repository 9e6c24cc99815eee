// Placement of windows on the monitors there are: saved positions off every screen come back.
#include "core/shell/placement.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace quill {

// Failures print the rectangles (found by argument lookup, so in the type's namespace).
static std::ostream& operator<<(std::ostream& os, const ScreenRect& r) {
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

ScreenRect At(int left, int top, int width, int height) {
    return ScreenRect{left, top, left + width, top + height};
}

TEST(Placement, BringsWindowsOntoTheNearestWorkArea) {
    // The main window's outer size at 96 DPI, and screens as users have them.
    constexpr int W = 560, H = 578;
    const std::vector<ScreenRect> big{{0, 0, 1280, 1024}};
    const std::vector<ScreenRect> laptop{{0, 0, 1280, 770}};  // 1280 x 800 less a taskbar
    // A second monitor to the left of the primary, taller, with its own taskbar.
    const std::vector<ScreenRect> docked{{0, 0, 1920, 1040}, {-1280, -200, 0, 824}};
    // Unequal heights side by side: the corner under the shorter one is off screen.
    const std::vector<ScreenRect> uneven{{0, 0, 1280, 720}, {1280, 0, 3200, 1080}};
    // Stacked, touching.
    const std::vector<ScreenRect> stacked{{0, 0, 1280, 1024}, {0, 1024, 1280, 2048}};
    struct Case {
        const char* name;
        std::vector<ScreenRect> areas;
        ScreenRect wanted, shown;
    } cases[] = {
        {"fully visible stays", big, At(200, 150, W, H), At(200, 150, W, H)},
        {"touching every edge stays", big, At(0, 1024 - H, W, H), At(0, 1024 - H, W, H)},
        {"far up left", big, At(-5000, -5000, W, H), At(0, 0, W, H)},
        {"far down right", big, At(5000, 3000, W, H), At(1280 - W, 1024 - H, W, H)},
        {"partly off right and bottom", big, At(1200, 700, W, H), At(1280 - W, 1024 - H, W, H)},
        {"partly off on a laptop", laptop, At(1200, 700, W, H), At(1280 - W, 770 - H, W, H)},
        {"title bar above the screen", laptop, At(300, -20, W, H), At(300, 0, W, H)},
        {"one pixel off the left", big, At(-1, 10, W, H), At(0, 10, W, H)},
        {"on the left monitor, negative coordinates", docked, At(-1000, -100, W, H),
         At(-1000, -100, W, H)},
        {"monitor unplugged: nearest is the left one", docked, At(-3000, 300, W, H),
         At(-1280, 824 - H, W, H)},
        {"across two monitors, fully visible", docked, At(-200, 100, W, H), At(-200, 100, W, H)},
        {"across two monitors, corner off", uneven, At(1000, 400, W, H),
         At(1280, 400, W, H)},
        {"mostly on the short one", uneven, At(800, 400, W, H), At(720, 720 - H, W, H)},
        {"stacked, across the seam", stacked, At(100, 800, W, H), At(100, 800, W, H)},
        {"below the lower one", stacked, At(100, 4000, W, H), At(100, 2048 - H, W, H)},
        {"gap nearer the second", std::vector<ScreenRect>{{0, 0, 800, 600}, {2000, 0, 2800, 600}},
         At(1900, 100, 50, 50), At(2000, 100, 50, 50)},
        {"taller than the screen shrinks its height only", laptop, At(100, 100, W, 900),
         At(100, 0, W, 770)},
        {"larger than the screen both ways", laptop, At(-50, -50, 1500, 900), At(0, 0, 1280, 770)},
        {"empty work areas are skipped", std::vector<ScreenRect>{{0, 0, 0, 0}, {0, 0, 800, 600}},
         At(900, 10, 100, 100), At(700, 10, 100, 100)},
        {"no monitor at all", {}, At(-5000, -5000, W, H), At(-5000, -5000, W, H)},
        {"no size", big, At(5000, 5000, 0, 0), At(1280, 1024, 0, 0)},
        {"absurd coordinates", big, ScreenRect{INT_MAX - 10, INT_MIN, INT_MAX, INT_MIN + 10},
         At(1270, 0, 10, 10)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceOnScreen(c.wanted, c.areas), c.shown) << c.name;
}

TEST(Placement, ManyMonitorsAreBounded) {
    // A system that reports thousands of areas costs no more than the first ones.
    std::vector<ScreenRect> areas;
    for (int i = 0; i < 5000; ++i) areas.push_back(At(i * 100, 0, 100, 100));
    EXPECT_EQ(PlaceOnScreen(At(10, 10, 50, 50), areas), At(10, 10, 50, 50));
    // Past the bounded ones, a window is brought back to them.
    const ScreenRect shown = PlaceOnScreen(At(300000, 10, 50, 50), areas);
    EXPECT_EQ(shown, At(static_cast<int>(kMaxWorkAreas) * 100 - 50, 10, 50, 50));
}

}  // namespace
}  // namespace quill
