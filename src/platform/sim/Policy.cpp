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

LateBytes Policy::OnCloseInFlight(const Link&, bool abortive, std::size_t) {
    LateBytes late;
    late.deliver = !abortive;
    return late;
}

}  // namespace sim
}  // namespace platform
