// The network detector: a timer on the helper window and a host-name lookup per tick.
#include "net_detector.h"

#include <winsock.h>

#include <algorithm>
#include <cstring>

#include "core/support/error.h"

namespace quill {

namespace {
// The one timer id this file sets and kills. HandleMessage does not look at the id, so any
// WM_TIMER runs a check, including the one RestartTimer posts with wParam 0.
constexpr UINT_PTR kCheckTimer = 1;
// Shared by every detector: an OnChange handler that pumps messages must not start a second
// check while one is running.
bool g_checking = false;

// The error RestartTimer throws when SetTimer fails, reported under the class name
// "EOutOfResources".
class OutOfResources : public Error {
public:
    using Error::Error;
    const char* className() const noexcept override { return "EOutOfResources"; }
};
}  // namespace

std::vector<std::uint32_t> HostAddresses() {
    std::vector<std::uint32_t> result;
    WSADATA data;
    // Winsock is started for each call and shut down at the end, so the function needs no setup
    // from its caller.
    WSAStartup(0x0101, &data);
    char name[64] = {};
    if (gethostname(name, sizeof name) == 0) {
        // Puts a terminator in the last byte, so the name stays inside the 64-byte buffer even if
        // it fills it.
        name[sizeof name - 1] = '\0';
        // Only 4-byte IPv4 entries are copied. Any other address family leaves the result empty,
        // which AnyNetworkAddress treats as offline.
        if (hostent* host = gethostbyname(name);
            host && host->h_addrtype == AF_INET && host->h_length == 4) {
            for (char** a = host->h_addr_list; *a; ++a) {
                std::uint32_t address;
                // Copies the 4 bytes as they are, so each value stays in network byte order.
                memcpy(&address, *a, 4);
                result.push_back(address);
            }
        }
    }
    WSACleanup();
    return result;
}

bool AnyNetworkAddress(const std::vector<std::uint32_t>& addresses) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    for (std::uint32_t a : addresses) {
        if (a != 0 && a != loopback) return true;
    }
    return false;
}

NetDetector::NetDetector(AddressSource source)
    : HandleComponent(L"NetDetector"), source_(std::move(source)) {
    // With the defaults (enabled, 10000 ms) this sets the timer and posts the first check, which
    // runs once the window's messages are pumped.
    RestartTimer();
}

NetDetector::~NetDetector() {
    // Cleared first, so no change can be reported while the detector is being torn down.
    OnChange = nullptr;
    KillTimer(Handle(), kCheckTimer);
}

void NetDetector::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    RestartTimer();
}

void NetDetector::SetDetectInterval(unsigned ms) {
    // Values below 5000 are raised, e.g. 1000 becomes 5000. Because of this, this setter never
    // makes interval_ zero.
    ms = std::max(ms, kMinInterval);
    if (ms == interval_) return;
    interval_ = ms;
    RestartTimer();
}

void NetDetector::RestartTimer() {
    // Killed first so that a new interval replaces the old timer and disabling leaves no timer
    // running.
    KillTimer(Handle(), kCheckTimer);
    if (interval_ == 0 || !enabled_) return;
    if (!SetTimer(Handle(), kCheckTimer, interval_, nullptr)) {
        throw OutOfResources("Not enough timers available");
    }
    // The posted WM_TIMER makes re-enabling or a new interval check right away instead of after a
    // full interval.
    PostMessageW(Handle(), WM_TIMER, 0, 0);  // the first check as soon as messages flow
}

void NetDetector::Check() {
    if (g_checking) return;
    g_checking = true;
    // Resets the shared flag on every return path, and also if the address source or the handler
    // throws.
    struct Clear {
        ~Clear() { g_checking = false; }
    } clear;
    bool online = IsOnline();
    // Only a change is reported. online_ starts false, so a first check that finds no address
    // raises nothing.
    if (online == online_) return;
    online_ = online;
    // A copy is called, so a handler that reassigns OnChange does not destroy the function that is
    // running.
    auto handler = OnChange;
    if (handler) handler(online);
}

void NetDetector::HandleMessage(Message& message) {
    if (message.msg != WM_TIMER) return DefaultHandler(message);
    DefaultHandler(message);
    Check();
}

}  // namespace quill
