// What the back ends over the system's own sockets do alike: both systems
// take the same address records and answer these calls the same way.
#pragma once

#include "NativeSockets.h"
#include "platform/CallingConvention.h"

namespace platform {

inline NativeSocket Native(SocketHandle handle) {
    return static_cast<NativeSocket>(handle);
}

}  // namespace platform
