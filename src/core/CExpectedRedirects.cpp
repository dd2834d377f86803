#include "core/CExpectedRedirects.h"

#include <algorithm>

#include "util/Clock.h"

void CExpectedRedirects::Add(const platform::SocketAddress& gameEnd,
                             const platform::SocketAddress& hostBot) {
    // The clock is read under the lock: an entry added between an earlier
    // read and the lock would be younger than `now`, and its age would wrap.
    std::lock_guard<std::mutex> lock(mutex);
    const uint32_t now = GetTicks();
    DropExpiredLocked(now);
    // A socket address is in use by one socket at a time: an older entry for
    // the same one belongs to a socket that is gone.
    redirects.erase(std::remove_if(redirects.begin(), redirects.end(),
                                   [&](const Redirect& redirect) {
                                       return redirect.gameEnd.address == gameEnd.address &&
                                              redirect.gameEnd.port == gameEnd.port;
                                   }),
                    redirects.end());
    if (redirects.size() == kCapacity) {
        redirects.erase(redirects.begin());
    }
    redirects.push_back(Redirect{gameEnd, hostBot, now});
}

bool CExpectedRedirects::Take(const platform::SocketAddress& peer,
                              platform::SocketAddress* hostBot) {
    std::lock_guard<std::mutex> lock(mutex);
    const uint32_t now = GetTicks();
    DropExpiredLocked(now);
    for (auto redirect = redirects.begin(); redirect != redirects.end(); ++redirect) {
        if (redirect->gameEnd.address == peer.address && redirect->gameEnd.port == peer.port) {
            *hostBot = redirect->hostBot;
            redirects.erase(redirect);
            return true;
        }
    }
    return false;
}

void CExpectedRedirects::DropExpired() {
    std::lock_guard<std::mutex> lock(mutex);
    const uint32_t now = GetTicks();
    DropExpiredLocked(now);
}

std::size_t CExpectedRedirects::Size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return redirects.size();
}

void CExpectedRedirects::DropExpiredLocked(uint32_t now) {
    // Unsigned difference: right across the wrap of the millisecond clock.
    redirects.erase(std::remove_if(redirects.begin(), redirects.end(),
                                   [&](const Redirect& redirect) {
                                       return now - redirect.madeAtTicks >= kLifetimeMilliseconds;
                                   }),
                    redirects.end());
}
