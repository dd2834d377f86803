// What a game's link went through, for the one line the log gets when the
// relay ends: an operator or a player reading the log after a game sees at
// once whether it had breaks and whether protection carried it through.
#pragma once

#include <cstdint>
#include <string>

class CGameSummary {
public:
    // The link to the host bot broke at nowMilliseconds (tick source); an
    // attempt's link going down before the resume is no new break.
    void OnBreak(uint32_t nowMilliseconds);
    // The host bot answered a resume: the outage that began at the break is
    // over and replayedPackets went out again.
    void OnResumed(uint32_t nowMilliseconds, uint32_t replayedPackets);

    // The line for the log, at the relay's end; an outage still open counts
    // up to nowMilliseconds.
    std::string Line(uint32_t nowMilliseconds) const;

private:
    uint32_t LongestOutageMilliseconds(uint32_t nowMilliseconds) const;

    uint32_t breaks = 0;
    uint32_t resumes = 0;
    uint32_t replayedPackets = 0;
    uint32_t longestOutageMilliseconds = 0;
    bool inOutage = false;
    uint32_t outageStartMilliseconds = 0;
};
