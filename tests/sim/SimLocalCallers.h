// The game's machine around the game: other sockets that reach the proxy's
// port. Redirects announced for sockets that never connect, before and after
// the game's own (enough of them push the game's own off the proxy's list),
// the game's own end announced twice, connections no redirect made (strays)
// and a second game connecting while a relay runs. Each such connection must
// be closed without a byte, the strays counted in the log (the first at once,
// later ones held back at most the log's interval), redirects that never
// arrive forgotten in time, and the game's own connection relayed exactly
// when its redirect is still on the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FaultPlan.h"
#include "RelayOracle.h"
#include "SimPeer.h"
#include "SimTrace.h"
#include "platform/Sockets.h"

class CProxyHost;

class SimLocalCallers {
public:
    SimLocalCallers(const FaultPlan& plan, RelayOracle& oracle, SimTrace& trace);

    // Announces the plan's redirects around the game's own, which is
    // announced here too, before the game connects. False when a socket
    // could not be opened.
    bool AnnounceAround(CProxyHost& host, const platform::SocketAddress& gameEnd,
                        const platform::SocketAddress& hostBot, uint64_t nowMs);
    // Whether the game's own redirect was pushed off the list: its
    // connection is then a stray like any other.
    bool GameTurnedAway() const { return gameTurnedAway; }

    void Stray(uint16_t listenPort, uint64_t nowMs);
    void SecondGame(CProxyHost& host, const platform::SocketAddress& hostBot, uint16_t listenPort,
                    uint64_t nowMs);
    // The game's own connection closed by the proxy while turned away.
    void GameClosed() { gameClosed = true; }

    void OnLogLine(uint64_t nowMs, const std::string& message);
    // After the host's update and the log: reads every caller and judges.
    void AfterStep(const CProxyHost& host, uint64_t nowMs, uint32_t step);
    // Every caller that connected has been closed by the proxy.
    bool AllClosed() const;
    // At the end of a run: the strays the proxy closed are all in the log,
    // unless the last of them is still held back.
    void JudgeEnd(uint64_t nowMs);

private:
    struct Caller {
        SimPeer peer;
        uint32_t connectedAtStep;
        bool stray;
        bool closed;
    };

    const FaultPlan& plan;
    RelayOracle& oracle;
    SimTrace& trace;
    // Sockets bound for redirects that never connect: held open so that no
    // other socket takes their address while the redirect may be waiting.
    std::vector<SimPeer> decoys;
    std::vector<Caller> callers;
    bool gameTurnedAway = false;
    bool gameClosed = false;
    uint64_t lastAnnounceMs = 0;
    // Strays the proxy has closed (the turned-away game among them) and the
    // ones the log has counted so far.
    uint32_t straysClosed = 0;
    uint32_t straysLogged = 0;
    uint64_t lastStrayLineMs = 0;
    uint64_t firstUnloggedMs = 0;
};
