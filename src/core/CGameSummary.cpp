/*
 * Keeps running totals of a link's breaks, resumes and replayed packets, and words them as one
 * line. OnBreak opens an outage and OnResumed closes it; Line changes nothing and measures an
 * outage still open up to the time it is given.
 */
#include "core/CGameSummary.h"

#include "util/Text.h"

namespace {

std::string Count(uint32_t count, const char* one, const char* many) {
    return ToString(count) + " " + (count == 1 ? one : many);
}

// Tenths of a second, rounded down: "12.3 s".
std::string Seconds(uint32_t milliseconds) {
    return ToString(milliseconds / 1000) + "." + ToString(milliseconds % 1000 / 100) + " s";
}

}  // namespace

void CGameSummary::OnBreak(uint32_t nowMilliseconds) {
    // A failed attempt's link going down is the same outage going on.
    if (inOutage) {
        return;
    }
    ++breaks;
    inOutage = true;
    outageStartMilliseconds = nowMilliseconds;
}

void CGameSummary::OnResumed(uint32_t nowMilliseconds, uint32_t replayed) {
    ++resumes;
    replayedPackets += replayed;
    // Must come before inOutage is cleared: with the flag false the function returns the old
    // maximum, and the outage just ended would never count.
    longestOutageMilliseconds = LongestOutageMilliseconds(nowMilliseconds);
    inOutage = false;
}

uint32_t CGameSummary::LongestOutageMilliseconds(uint32_t nowMilliseconds) const {
    if (!inOutage) {
        return longestOutageMilliseconds;
    }
    // Unsigned difference: right across the tick source's wrap.
    const uint32_t outage = nowMilliseconds - outageStartMilliseconds;
    // With 4000 stored, an open outage of 12345 ms yields 12345, and Line shows it as 12.3 s.
    return outage > longestOutageMilliseconds ? outage : longestOutageMilliseconds;
}

std::string CGameSummary::Line(uint32_t nowMilliseconds) const {
    if (breaks == 0) {
        return "Game over: no breaks";
    }
    return "Game over: " + Count(breaks, "break", "breaks") + ", " +
           Count(resumes, "resume", "resumes") + ", longest outage " +
           Seconds(LongestOutageMilliseconds(nowMilliseconds)) + ", " +
           Count(replayedPackets, "packet", "packets") + " replayed";
}
