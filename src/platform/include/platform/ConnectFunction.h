// The system's connect as a routine that stands in for it must look: the
// same arguments, result and calling convention, the address record passed
// on untyped. A detour or a routine from the hook library held in this type
// fails to compile on 32-bit Windows when its convention differs.
#pragma once

#include "platform/CallingConvention.h"

namespace platform {

using ConnectFunction = int(PLATFORM_SOCKET_CALL*)(NativeSocket socket, const void* address,
                                                   int length);

}  // namespace platform
