// The host bot's faults, each at a time counted from the game's start:
//   T:close            end the link with a FIN
//   T:rst              end the link with a reset
//   T:silence:N        neither send nor read for N seconds, link left open
//   T:refuse-resume:N  close the resume port for N seconds
//   T:drop-resume:N:M  for N seconds accept each resume connection and drop it:
//                      M is close (at once, with a FIN), rst (at once, with a
//                      reset) or read (close once its request has come)
//   T:reject           refuse the next resume (the player's key goes stale)
//   T:lag:N            lag screen for another player for N seconds
//   T:alert            send the reconnect alert
// Times and lengths are seconds with up to three decimals.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

enum class FaultKind {
    kClose,
    kReset,
    kSilence,
    kRefuseResume,
    kDropResume,
    kReject,
    kLag,
    kAlert
};

// How a dropped resume connection ends.
enum class DropMode { kClose, kReset, kAfterRequest };

struct Fault {
    uint32_t atMs = 0;
    FaultKind kind = FaultKind::kClose;
    uint32_t lengthMs = 0;                 // silence, refuse-resume, drop-resume and lag only
    DropMode dropMode = DropMode::kClose;  // drop-resume only
};

bool ParseFault(const std::string& text, Fault* fault);
// The form ParseFault reads, e.g. "12.5:silence:16" or "3:drop-resume:30:rst".
std::string DescribeFault(const Fault& fault);

class CFaultSchedule {
public:
    void Add(const Fault& fault);
    // count faults spread over spanMs, one in each equal part of it, of the
    // kinds a session survives (never reject). The same generator state
    // gives the same schedule.
    void AddRandom(uint32_t count, uint32_t spanMs, std::mt19937& random);
    // The faults due at elapsedMs, in time order; each is handed out once.
    std::vector<Fault> TakeDue(uint32_t elapsedMs);
    const std::vector<Fault>& Pending() const { return faults; }

private:
    // Sorted by time; equal times keep the order they were added in.
    std::vector<Fault> faults;
};
