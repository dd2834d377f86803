/*
 * Opens loopback connections to the proxy's port that are not the running game's, and judges how
 * the proxy deals with them. AnnounceAround fills the redirect list and works out whether the
 * game's entry survives; Stray and SecondGame add to the callers. Two totals are kept apart:
 * OnLogLine adds up what the log claims, AfterStep what was seen to close, and AfterStep compares
 * them. A step's log lines must therefore be handed in before its AfterStep. Failures go to the
 * oracle under a short rule name.
 */
#include "SimLocalCallers.h"

#include "core/CProxyHost.h"

namespace {

// The proxy's list of redirects on their way, written out anew: how many it
// holds (the oldest gives way), how long one waits, and how often the count
// of strays may be logged.
constexpr uint32_t kRedirectPlaces = 8;
constexpr uint64_t kRedirectLifetimeMs = 10000;
constexpr uint64_t kStrayLineIntervalMs = 10000;
// A connection reaches the proxy and is closed within a few steps, on either
// network.
constexpr uint32_t kStepsToClose = 10;

// A host bot where nothing listens: a connection relayed there fails.
platform::SocketAddress NowhereHostBot() {
    platform::SocketAddress nowhere{};
    nowhere.family = platform::kAddressFamilyInet;
    nowhere.address = platform::ParseIPv4("127.0.0.254");
    // The port is stored in network byte order, like the parsed address beside it.
    nowhere.port = platform::HostToNetwork16(9);
    return nowhere;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares unequal, since compare cuts the length at the text's
    // end.
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

SimLocalCallers::SimLocalCallers(const FaultPlan& plan_, RelayOracle& oracle_, SimTrace& trace_)
    : plan(plan_), oracle(oracle_), trace(trace_) {}

// The order of the announcements is what is tested: decoys before the game's redirect are older
// than it and give way first, those after it are newer and can push it off. A socket that cannot
// be bound ends the work at once, with the earlier redirects still announced.
bool SimLocalCallers::AnnounceAround(CProxyHost& host, const platform::SocketAddress& gameEnd,
                                     const platform::SocketAddress& hostBot, uint64_t nowMs) {
    auto announceDecoys = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            SimPeer decoy;
            platform::SocketAddress end{};
            if (!decoy.BindLoopback(&end)) {
                return false;
            }
            host.ExpectRedirect(end, NowhereHostBot());
            decoys.push_back(std::move(decoy));
        }
        return true;
    };
    if (!announceDecoys(plan.decoysBefore)) {
        return false;
    }
    if (plan.sameEnd) {
        // The same socket announced again replaces what it announced before.
        host.ExpectRedirect(gameEnd, NowhereHostBot());
    }
    host.ExpectRedirect(gameEnd, hostBot);
    if (!announceDecoys(plan.decoysAfter)) {
        return false;
    }
    // With 7 decoys after it, the game's redirect is the oldest of the 8 kept; with 8 it is gone.
    // Decoys before it do not count, as they leave the list sooner.
    gameTurnedAway = plan.decoysAfter >= kRedirectPlaces;
    // One time serves for all redirects: none was announced later, so once the lifetime has passed
    // from here, all of them are due to be gone.
    lastAnnounceMs = nowMs;
    if (plan.decoysBefore + plan.decoysAfter != 0 || plan.sameEnd) {
        trace.Text("redirects: " + std::to_string(plan.decoysBefore) + " before the game's, " +
                   std::to_string(plan.decoysAfter) + " after" +
                   (plan.sameEnd ? ", the game's end twice" : ""));
    }
    return true;
}

void SimLocalCallers::Stray(uint16_t listenPort, uint64_t) {
    // The 0 means that no step has been noted yet; AfterStep puts in the step in which it first
    // sees the caller.
    Caller caller{SimPeer(), 0, true, false};
    if (!caller.peer.ConnectTo("127.0.0.1", listenPort)) {
        oracle.Fail("world-start", "a stray connection could not be opened");
        return;
    }
    trace.Text("a stray connects");
    callers.push_back(std::move(caller));
}

// The socket is bound before it connects, so that its address is known and can be announced first.
// Having a redirect, this caller is not a stray: its closing is left out of straysClosed and must
// not be counted in the log.
void SimLocalCallers::SecondGame(CProxyHost& host, const platform::SocketAddress& hostBot,
                                 uint16_t listenPort, uint64_t nowMs) {
    Caller caller{SimPeer(), 0, false, false};
    platform::SocketAddress end{};
    if (!caller.peer.BindLoopback(&end)) {
        oracle.Fail("world-start", "a second game's socket could not be opened");
        return;
    }
    host.ExpectRedirect(end, hostBot);
    lastAnnounceMs = nowMs;
    if (!caller.peer.ConnectTo("127.0.0.1", listenPort)) {
        oracle.Fail("world-start", "a second game could not connect");
        return;
    }
    // It asks to join as the first game did; none of it may reach anyone.
    caller.peer.Queue(ByteArray{0xF7, 0x1E, 0x08, 0x00, 1, 2, 3, 4});
    trace.Text("a second game connects");
    callers.push_back(std::move(caller));
}

// Lines that do not start with the prefix are ignored; one that does must match in full. "Closed 3
// local connections that no game made" splits into the count "3" and the rest from the space after
// it.
void SimLocalCallers::OnLogLine(uint64_t nowMs, const std::string& message) {
    const std::string prefix = "Closed ";
    if (!StartsWith(message, prefix)) {
        return;
    }
    const std::size_t end = message.find(' ', prefix.size());
    // With no second space, end is npos and the length is huge, but substr stops at the end of the
    // message. The rest is then empty and fails the comparison below.
    const std::string count = message.substr(prefix.size(), end - prefix.size());
    const std::string rest = end == std::string::npos ? "" : message.substr(end);
    const bool one = count == "1";
    // Digits alone, and at most six of them, keep std::stoul from throwing or overflowing. The
    // wording must agree with the number: "1 local connections" fails.
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
        count.size() > 6 ||
        rest != (one ? " local connection that no game made"
                     : " local connections that no game made")) {
        oracle.Fail("stray-line", "\"" + message + "\"");
        return;
    }
    if (std::stoul(count) == 0) {
        oracle.Fail("stray-line", "\"" + message + "\"");
        return;
    }
    // Later strays are held back and counted together: a line a connection
    // would let a stream of them fill the log.
    if (straysLogged != 0 && nowMs < lastStrayLineMs + kStrayLineIntervalMs) {
        // After a line at 5000 ms, one at 14999 ms fails here and one at 15000 ms passes.
        oracle.Fail("stray-line-early", "\"" + message + "\" " +
                                            std::to_string(nowMs - lastStrayLineMs) +
                                            " ms after the line before");
        return;
    }
    straysLogged += static_cast<uint32_t>(std::stoul(count));
    lastStrayLineMs = nowMs;
}

// Closings are counted first, then compared with the log, and the redirects are checked last. A
// failed check returns at once, so one step reports one failure.
void SimLocalCallers::AfterStep(const CProxyHost& host, uint64_t nowMs, uint32_t step) {
    // The game's connection is not among the callers, so its closing is counted here, and only if
    // its redirect was pushed off. Clearing the flag keeps the next step from counting it again.
    if (gameClosed && gameTurnedAway) {
        gameClosed = false;
        ++straysClosed;
    }
    for (Caller& caller : callers) {
        if (caller.closed) {
            continue;
        }
        if (caller.connectedAtStep == 0) {
            caller.connectedAtStep = step;
        }
        caller.peer.Flush();
        caller.peer.Read();
        // Looked at before the end of the connection, so that bytes sent just ahead of the close
        // are still noticed.
        if (!caller.peer.Inbox().empty()) {
            oracle.Fail("caller-got-bytes", std::to_string(caller.peer.Inbox().size()) +
                                                " bytes to a connection that is not the game's");
            return;
        }
        if (caller.peer.Ended()) {
            caller.closed = true;
            caller.peer.Close();
            straysClosed += caller.stray ? 1 : 0;
        } else if (step > caller.connectedAtStep + kStepsToClose) {
            // A caller first seen in step 20 may still be open in step 30; in step 31 it fails.
            oracle.Fail("caller-kept-open",
                        std::string(caller.stray ? "a stray" : "a second game") + " open " +
                            std::to_string(step - caller.connectedAtStep) + " steps");
            return;
        }
    }
    // The log may lag behind the closings seen here, but it may not be ahead of them.
    if (straysLogged > straysClosed) {
        oracle.Fail("stray-count", std::to_string(straysLogged) + " strays counted in the log, " +
                                       std::to_string(straysClosed) + " closed");
        return;
    }
    // The first stray is logged at once, the later ones once the interval
    // since the last line has passed.
    if (straysClosed > straysLogged) {
        if (firstUnloggedMs == 0) {
            firstUnloggedMs = nowMs;
        }
        // After a line at 5000 ms, later strays may stay unlogged until 14999 ms. With nothing
        // logged yet there is no interval to wait for, so the first stray fails in the same step.
        if (straysLogged == 0 || nowMs >= lastStrayLineMs + kStrayLineIntervalMs) {
            oracle.Fail("stray-not-logged",
                        std::to_string(straysClosed - straysLogged) + " strays unlogged, " +
                            std::to_string(nowMs - firstUnloggedMs) + " ms after the first");
            return;
        }
    } else {
        // The log has caught up; the next unlogged stray starts a new wait.
        firstUnloggedMs = 0;
    }
    const std::size_t waiting = host.GetExpectedRedirectCount();
    // With the last announcement at 2000 ms, a redirect still waiting at 12000 ms fails, however
    // many there are.
    if (waiting > kRedirectPlaces ||
        (waiting != 0 && nowMs >= lastAnnounceMs + kRedirectLifetimeMs)) {
        oracle.Fail("redirect-kept", std::to_string(waiting) + " redirects waiting " +
                                         std::to_string(nowMs - lastAnnounceMs) +
                                         " ms after the last was announced");
    }
}

// True as well when no caller ever connected.
bool SimLocalCallers::AllClosed() const {
    for (const Caller& caller : callers) {
        if (!caller.closed) {
            return false;
        }
    }
    return true;
}

void SimLocalCallers::JudgeEnd(uint64_t) {
    if (!AllClosed()) {
        oracle.Fail("caller-kept-open", "a connection not the game's still open at the end");
    }
}
