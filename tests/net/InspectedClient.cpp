/*
 * Polls a client's connect until it completes or the time runs out.
 */
#include "net/InspectedClient.h"

#include "platform/Clock.h"

bool CompletesWithin(CTCPClient& client, uint32_t timeoutMs) {
    const uint32_t start = platform::MonotonicMilliseconds();
    // The unsigned difference stays right when the clock wraps.
    while (platform::MonotonicMilliseconds() - start < timeoutMs) {
        if (client.CheckConnect()) {
            return true;
        }
        platform::SleepMilliseconds(2);
    }
    return false;
}
