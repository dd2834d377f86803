#include "platform/Handles.h"

#include "DescriptorCount.h"
#include "platform/SimNetwork.h"

namespace platform {

// The simulated sockets count as handles too, so a leak check sees a socket
// that was never closed on this back end as well.
std::size_t OpenHandleCount() {
    return sim::OpenSocketCount() + OpenDescriptorCount();
}

}  // namespace platform
