// The one machine-readable line each simulator ends with, and its exit code:
//   VERDICT <role> outcome=<complete|rejected|failed> sent=N received=M
//           lost=L duplicated=D reordered=R [name=value ...]
// sent counts the numbered packets this side sent; the other four count the
// numbered packets from the peer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class SessionOutcome {
    kComplete,  // both sides said goodbye in order
    kRejected,  // the session ended after a refused resume
    kFailed,    // anything else: no peer, a lost link, bad bytes
};

// Exit codes, in the order they take precedence.
constexpr int kExitClean = 0;
constexpr int kExitMismatch = 1;  // numbered packets lost, duplicated or reordered
constexpr int kExitFailed = 2;
constexpr int kExitRejected = 3;  // ended after a rejection, numbered packets in order
constexpr int kExitUsage = 4;

struct SessionVerdict {
    std::string role;
    SessionOutcome outcome = SessionOutcome::kFailed;
    uint32_t sent = 0;
    uint32_t received = 0;
    uint32_t lost = 0;
    uint32_t duplicated = 0;
    uint32_t reordered = 0;
    // Counts that only one of the programs has, printed after the others.
    std::vector<std::pair<std::string, uint32_t>> extras;
};

const char* OutcomeName(SessionOutcome outcome);
std::string FormatVerdict(const SessionVerdict& verdict);
int ExitCodeOf(const SessionVerdict& verdict);
