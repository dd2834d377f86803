/*
 * Reports the process's open descriptor count as its handle count.
 */
#include "platform/Handles.h"

#include "DescriptorCount.h"

namespace platform {

std::size_t OpenHandleCount() {
    return OpenDescriptorCount();
}

}  // namespace platform
