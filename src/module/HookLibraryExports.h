// The types of the hook library's five exports, found by name. They are
// plain C functions (the caller removes the arguments); the routine that
// "ordinal3" returns has connect's own convention. The stand-in library
// checks its definitions against these at compile time.
#pragma once

#include <cstdint>

#include "platform/ConnectFunction.h"

namespace hook_exports {

// "ordinal1": from its return on, every connect in the process enters detour.
using Install = uint32_t (*)(platform::ConnectFunction target, platform::ConnectFunction detour);
// "ordinal11" (no connect enters the detour any more) and "ordinal2"
// (releases the handle).
using Release = uint32_t (*)(uint32_t handle);
// "ordinal10": must exist, never called.
using Unused = uint32_t (*)(uint32_t handle);
// "ordinal3": the system's connect itself.
using Unhooked = platform::ConnectFunction (*)(uint32_t handle);

}  // namespace hook_exports
