// The network detector with a scripted address source, and the real lookup once.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "service/net_detector.h"
#include "tests/win/wait.h"

namespace quill {
namespace {

using test::PumpUntil;

std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return htonl((a << 24) | (b << 16) | (c << 8) | d);
}

TEST(NetDetector, OnlineMeansAnAddressBesideLoopbackAndZero) {
    EXPECT_FALSE(AnyNetworkAddress({}));
    EXPECT_FALSE(AnyNetworkAddress({Ip(127, 0, 0, 1)}));
    EXPECT_FALSE(AnyNetworkAddress({Ip(0, 0, 0, 0), Ip(127, 0, 0, 1)}));
    EXPECT_TRUE(AnyNetworkAddress({Ip(127, 0, 0, 1), Ip(10, 0, 0, 5)}));
    EXPECT_TRUE(AnyNetworkAddress({Ip(127, 0, 1, 1)}));  // only 127.0.0.1 itself is excluded
}

TEST(NetDetector, IntervalHasAFloor) {
    NetDetector d([] { return std::vector<std::uint32_t>{}; });
    EXPECT_TRUE(d.Enabled());
    // The default period is 10000 ms; anything below 5000 is raised to 5000, as 1000 shows, while
    // 7000 is kept.
    EXPECT_EQ(d.DetectInterval(), 10000u);
    d.SetDetectInterval(1000);
    EXPECT_EQ(d.DetectInterval(), 5000u);
    d.SetDetectInterval(7000);
    EXPECT_EQ(d.DetectInterval(), 7000u);
}

TEST(NetDetector, ChecksAtOnceAndReportsEveryChange) {
    std::vector<std::uint32_t> addresses{Ip(127, 0, 0, 1), Ip(192, 168, 1, 20)};
    int lookups = 0;
    std::vector<bool> changes;
    // The lookup counts its calls and returns whatever addresses holds at that moment, so the test
    // can change the answer between checks.
    NetDetector d([&] {
        ++lookups;
        return addresses;
    });
    // Assigning OnChange after construction still catches the first result, because the first
    // check is posted as a message and runs only once PumpUntil dispatches it.
    d.OnChange = [&](bool online) { changes.push_back(online); };
    // Long before the 10 s period: the check posted on construction.
    ASSERT_TRUE(PumpUntil([&] { return !changes.empty(); }, 3000));
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(d.Online());

    // The addresses change before the detector is re-enabled, so the immediate check on re-enable
    // is the one that reports offline.
    addresses = {Ip(127, 0, 0, 1)};
    d.SetEnabled(false);
    int before = lookups;
    d.SetEnabled(true);  // re-enabling checks at once
    ASSERT_TRUE(PumpUntil([&] { return changes.size() == 2; }, 3000));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_GT(lookups, before);
    EXPECT_FALSE(d.Online());
}

TEST(NetDetector, AHandlerThatPumpsDoesNotStartASecondCheck) {
    int lookups = 0, inHandler = -1;
    NetDetector d([&] {
        ++lookups;
        return std::vector<std::uint32_t>{Ip(10, 1, 2, 3)};
    });
    // The handler posts a timer message to the detector's window and dispatches it before
    // returning; lookups staying at 1 shows that a timer arriving while a check's handler runs
    // starts no second lookup.
    d.OnChange = [&](bool) {
        PostMessageW(d.Handle(), WM_TIMER, 0, 0);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        inHandler = lookups;
    };
    ASSERT_TRUE(PumpUntil([&] { return inHandler >= 0; }, 3000));
    EXPECT_EQ(inHandler, 1);
}

TEST(NetDetector, RealLookupRuns) {
    std::vector<std::uint32_t> mine = HostAddresses();
    NetDetector d;
    // Applies the same online rule to a direct host lookup and expects the detector's own answer
    // to agree.
    EXPECT_EQ(d.IsOnline(), AnyNetworkAddress(mine));
}

}  // namespace
}  // namespace quill
