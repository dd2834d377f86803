// Games that go to their host bot directly, unprotected, as the game's
// threads find them in the connect redirection; the worker turns them into
// log lines. The log is the worker's alone, so the game's threads only hand
// over what they saw, under a lock.
//
// A game that keeps reconnecting must not fill the player's disk: each host
// bot and reason gets one line at once, and what follows within a minute is
// counted into one more line when that minute is up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

enum class UnprotectedReason {
    // The destination is not in the host-bot list in use.
    kNotListed,
    // The proxy has no listening port: every game goes direct.
    kNotListening,
    // The game's socket cannot be tied to its connection to the proxy; the
    // detail says why.
    kSocketNotTied,
};

struct UnprotectedGame {
    uint32_t address;  // IPv4, network byte order
    uint16_t port;     // host byte order
    UnprotectedReason reason;
    std::string detail;
};

class CUnprotectedGames {
public:
    // Games waiting for the worker; a game's thread never waits for the
    // worker, so a burst beyond this is only counted.
    static constexpr std::size_t kCapacity = 32;
    // Host bots named within one interval; more are only counted.
    static constexpr std::size_t kMaxNamed = 64;
    static constexpr uint32_t kRepeatIntervalMilliseconds = 60000;

    // Game's thread.
    void Add(const UnprotectedGame& game);

    // Worker: the lines due at nowTicks, in order. describe gives a game's
    // reason in words.
    std::vector<std::string> TakeLines(
        uint32_t nowTicks, const std::function<std::string(const UnprotectedGame&)>& describe);

private:
    using Key = std::tuple<uint32_t, uint16_t, UnprotectedReason>;
    struct Named {
        UnprotectedGame game;
        uint32_t lineTicks;  // when its last line went out
        uint32_t heldBack;   // games since then without a line
    };

    std::mutex mutex;
    std::vector<UnprotectedGame> waiting;
    uint32_t overflow = 0;

    // The worker's alone.
    std::map<Key, Named> named;
    uint32_t unnamed = 0;
    uint32_t unnamedLineTicks = 0;
    bool unnamedLogged = false;
};
