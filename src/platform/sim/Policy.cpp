#include "platform/SimNetwork.h"

namespace platform {
namespace sim {

ConnectDecision Policy::OnConnect(const Link&) {
    return ConnectDecision{};
}

std::size_t Policy::SendSize(const Link&, std::size_t offered) {
    return offered;
}

uint32_t Policy::DeliverySteps(const Link&, std::size_t) {
    return 0;
}

std::size_t Policy::ReadSize(const Link&, std::size_t available) {
    return available;
}

std::size_t Policy::WindowBytes(const Link&) {
    // The two kernel buffers of a loopback connection, about.
    return 1024 * 1024;
}

LateBytes Policy::OnCloseInFlight(const Link&, bool abortive, std::size_t) {
    LateBytes late;
    late.deliver = !abortive;
    return late;
}

}  // namespace sim
}  // namespace platform
