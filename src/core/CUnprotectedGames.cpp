/*
 * Add queues games under the mutex, and TakeLines swaps the queue out so that describe and the
 * text building run without the lock. TakeLines then handles the arrivals first, next the table
 * entries whose interval is up, and last one summary of games it could not name. The table and
 * summary counters have no lock, so TakeLines must stay on one thread.
 */
#include "core/CUnprotectedGames.h"

#include "util/AddressText.h"
#include "util/Text.h"

namespace {

std::string Games(uint32_t count) {
    return ToString(count) + (count == 1 ? " more game" : " more games");
}

std::string Line(const UnprotectedGame& game, const std::string& reason, uint32_t heldBack) {
    std::string line = "Game to host bot " + AddressToText(game.address) + ":" +
                       ToString(game.port) + " not protected";
    if (heldBack > 0) {
        line += " (" + Games(heldBack) + " since its last line)";
    }
    return line + ": " + reason;
}

}  // namespace

void CUnprotectedGames::Add(const UnprotectedGame& game) {
    std::lock_guard<std::mutex> lock(mutex);
    if (waiting.size() < kCapacity) {
        waiting.push_back(game);
    } else {
        ++overflow;
    }
}

std::vector<std::string> CUnprotectedGames::TakeLines(
    uint32_t nowTicks, const std::function<std::string(const UnprotectedGame&)>& describe) {
    std::vector<UnprotectedGame> arrived;
    {
        std::lock_guard<std::mutex> lock(mutex);
        arrived.swap(waiting);
        // Games beyond the queue's capacity left no address behind, so they can only join the
        // summary count.
        unnamed += overflow;
        overflow = 0;
    }
    std::vector<std::string> lines;
    for (const UnprotectedGame& game : arrived) {
        const Key key{game.address, game.port, game.reason};
        const auto found = named.find(key);
        if (found != named.end()) {
            // The key leaves out the detail, so a repeat with a different detail is counted here
            // and the later line describes the first game.
            ++found->second.heldBack;
        } else if (named.size() < kMaxNamed) {
            named.emplace(key, Named{game, nowTicks, 0});
            lines.push_back(Line(game, describe(game), 0));
        } else {
            ++unnamed;
        }
    }
    // Then what a minute now over held back, the games just taken included.
    for (auto it = named.begin(); it != named.end();) {
        Named& entry = it->second;
        // Unsigned subtraction survives a wrap of the tick count: from 4294967000 to 704 is 1000,
        // still within the interval.
        if (nowTicks - entry.lineTicks < kRepeatIntervalMilliseconds) {
            ++it;
        } else if (entry.heldBack > 0) {
            lines.push_back(Line(entry.game, describe(entry.game), entry.heldBack));
            entry.lineTicks = nowTicks;
            entry.heldBack = 0;
            ++it;
        } else {
            // A full interval without repeats frees the slot, and the next such game is named at
            // once.
            it = named.erase(it);
        }
    }
    if (unnamed > 0 &&
        (!unnamedLogged || nowTicks - unnamedLineTicks >= kRepeatIntervalMilliseconds)) {
        lines.push_back(Games(unnamed) + " not protected, too many at once to name each");
        unnamed = 0;
        unnamedLineTicks = nowTicks;
        unnamedLogged = true;
    }
    return lines;
}
