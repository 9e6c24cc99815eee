// The translating indicator: frame sequence, start while running, stop, the busy cursor.
#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "app/translating_indicator.h"
#include "tests/win/wait.h"

namespace quill {
namespace {

// Hosts the indicator in a hidden top-level STATIC window with two child STATICs registered as its
// busy-cursor windows; each test gets a fresh set, and destroying the parent in TearDown takes the
// children and the panel with it.
class IndicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent_ = CreateWindowExW(0, L"STATIC", L"indicator host", WS_OVERLAPPEDWINDOW, 0, 0, 500,
                                  400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
        for (HWND& w : compact_) {
            w = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 50,
                                50, parent_, nullptr, GetModuleHandleW(nullptr), nullptr);
        }
        // The 200 becomes the panel's top in parent coordinates, as the first test checks.
        indicator_.Create(parent_, 200);
        indicator_.SetBusyCursorWindows(compact_[0], compact_[1]);
    }
    void TearDown() override { DestroyWindow(parent_); }

    // Sends WM_SETCURSOR as the system would for a mouse move over the client area; a TRUE result
    // means the window's handler chose the cursor itself.
    BOOL AskCursor(HWND w) {
        return static_cast<BOOL>(SendMessageW(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w),
                                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    }

    HWND parent_ = nullptr;
    HWND compact_[2] = {};
    TranslatingIndicator indicator_;
};

TEST_F(IndicatorTest, PanelSitsWhereTheMainWindowPutsIt) {
    RECT r;
    GetWindowRect(indicator_.hwnd(), &r);
    // The RECT's two corners are passed as two POINTs, so both convert from screen to parent
    // client coordinates.
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 122);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.right - r.left, 195);
    EXPECT_EQ(r.bottom - r.top, 61);
    EXPECT_FALSE(IsWindowVisible(indicator_.hwnd()));
    indicator_.SetTop(150);
    GetWindowRect(indicator_.hwnd(), &r);
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.top, 150);
}

TEST_F(IndicatorTest, SlidesFromTheLastFrameAndWraps) {
    // Reads WS_VISIBLE directly because the parent is never shown, so IsWindowVisible on the panel
    // could not report true.
    auto shown = [this] {
        return (GetWindowLongW(indicator_.hwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
    };
    indicator_.Start(1);
    EXPECT_TRUE(indicator_.Running());
    EXPECT_TRUE(shown());
    std::vector<int> frames;
    for (int i = 0; i < 8; ++i) {
        // Driving the tick by hand keeps the sequence exact: no messages are pumped in this loop,
        // so the real timer never adds a step.
        indicator_.SlideTimer();
        frames.push_back(indicator_.ImageIndex());
        if (i == 2) indicator_.Start(3);  // ignored: kind and frame go on
    }
    // Start left the frame at 5, so the first tick shows 5, then the index climbs and wraps from 5
    // back to 0; the Start(3) after the third tick neither resets the frame nor changes the kind.
    EXPECT_EQ(frames, (std::vector<int>{5, 0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(indicator_.SlideKind(), 1);

    indicator_.Stop();
    EXPECT_FALSE(indicator_.Running());
    EXPECT_FALSE(shown());
    indicator_.Start(0);  // a new run starts at the last frame again
    EXPECT_EQ(indicator_.SlideFrame(), 5);
    indicator_.Stop();
}

TEST_F(IndicatorTest, TheTimerDrivesTheSlide) {
    indicator_.Start(0);
    int first = -1;
    // Waits for the real timer's first step: the frame has moved past 5 while the image shown for
    // that step is still frame 5.
    ASSERT_TRUE(test::PumpUntil([&] { return indicator_.SlideFrame() != 5; }, 2000));
    first = indicator_.ImageIndex();
    EXPECT_EQ(first, 5);
    ASSERT_TRUE(test::PumpUntil([&] { return indicator_.ImageIndex() == 2; }, 3000));
    indicator_.Stop();
}

TEST_F(IndicatorTest, HourglassOverTheCompactControlsOnlyWhileRunning) {
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    indicator_.Start(0);
    for (HWND w : compact_) {
        // Clearing the cursor first means GetCursor afterwards shows only what the WM_SETCURSOR
        // handler set.
        SetCursor(nullptr);
        EXPECT_TRUE(AskCursor(w));
        EXPECT_EQ(GetCursor(), wait);
    }
    indicator_.Stop();
    for (HWND w : compact_) {
        SetCursor(nullptr);
        // After Stop the return value is not checked, only that the hourglass is no longer set.
        AskCursor(w);
        EXPECT_NE(GetCursor(), wait);
    }
}

}  // namespace
}  // namespace quill
