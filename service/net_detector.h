// Watches whether this computer has a network address, checking on a timer of its helper window
// and raising OnChange on the owner's thread when the answer changes. No outside host is asked.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win/method_window.h"

namespace quill {

// IPv4 addresses in network byte order.
using AddressSource = std::function<std::vector<std::uint32_t>()>;

// The addresses this computer's own name resolves to (Winsock 1.1, started and shut down around
// the lookup); empty when the name does not resolve.
std::vector<std::uint32_t> HostAddresses();
// Online: some address other than 0.0.0.0 and 127.0.0.1.
bool AnyNetworkAddress(const std::vector<std::uint32_t>& addresses);

class NetDetector : public HandleComponent {
public:
    static constexpr unsigned kMinInterval = 5000;

    // Enabled with a 10 s interval; the first check runs once messages are processed.
    explicit NetDetector(AddressSource source = HostAddresses);
    ~NetDetector() override;

    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);  // re-enabling checks at once
    unsigned DetectInterval() const noexcept { return interval_; }
    void SetDetectInterval(unsigned ms);  // raised to kMinInterval
    bool Online() const noexcept { return online_; }
    std::string Url;  // kept for the owner; the check does not use it

    // Raised after the state changed.
    std::function<void(bool online)> OnChange;

    bool IsOnline() const { return AnyNetworkAddress(source_()); }

protected:
    void HandleMessage(Message& message) override;

private:
    // Throws quill::Error "Not enough timers available" when the system refuses a timer.
    void RestartTimer();
    void Check();

    AddressSource source_;
    bool enabled_ = true;
    unsigned interval_ = 10000;
    bool online_ = false;
};

}  // namespace quill
