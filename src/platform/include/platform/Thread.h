#pragma once

namespace platform {

using ThreadEntry = unsigned (*)(void* argument);

// Starts a thread that nobody waits for; false when it could not be started.
bool StartDetachedThread(ThreadEntry entry, void* argument);

}  // namespace platform
