// The connects the redirection has sent to the proxy and not yet seen
// arrive: each game socket's own local address with the host bot it wanted.
// The game's thread adds, the worker takes; a lock guards the list because
// the two run at the same time. An accepted connection is matched by its
// peer address, which is the game socket's local address, so the match holds
// whichever of connect and accept runs first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Sockets.h"

class CExpectedRedirects {
public:
    // A loopback connect is accepted within a worker turn or two; ten seconds
    // cover a machine under heavy load, and after that nothing of a past
    // game's host bot is kept for whatever connects next.
    static constexpr uint32_t kLifetimeMilliseconds = 10000;
    // One game connects at a time; a few spare places cover a game that
    // retries at once. When full, the oldest gives way.
    static constexpr std::size_t kCapacity = 8;

    // Game's thread, before the redirected connect starts.
    void Add(const platform::SocketAddress& gameEnd, const platform::SocketAddress& hostBot);
    // Worker: the host bot a connection from `peer` was made for, removed
    // from the list; false when no redirect made it.
    bool Take(const platform::SocketAddress& peer, platform::SocketAddress* hostBot);
    // Worker: forgets the redirects that never arrived in time.
    void DropExpired();
    std::size_t Size() const;

private:
    struct Redirect {
        platform::SocketAddress gameEnd;
        platform::SocketAddress hostBot;
        uint32_t madeAtTicks;
    };

    void DropExpiredLocked(uint32_t now);

    mutable std::mutex mutex;
    std::vector<Redirect> redirects;
};
