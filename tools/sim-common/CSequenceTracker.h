// Checks that numbered packets (1, 2, 3, ...) arrive exactly once and in
// order, and counts what went wrong.
#pragma once

#include <cstdint>
#include <map>
#include <string>

enum class SequenceEvent {
    kInOrder,   // the next number
    kSkipped,   // a number beyond the next: the ones between are missing
    kLate,      // a missing number, arriving after higher ones
    kRepeated,  // a number that had arrived already
};

class CSequenceTracker {
public:
    SequenceEvent Observe(uint32_t number);
    // The peer's own last number, from its end-of-session message. Numbers
    // above the highest that arrived, up to this one, count as lost; without
    // it only the gaps below the highest can be seen.
    void SetPeerLast(uint32_t number);

    // Every numbered packet that arrived, duplicates included.
    uint32_t Received() const { return received; }
    // Numbers that never arrived.
    uint32_t Lost() const;
    // Numbers that arrived a second time (or 0, which is never sent).
    uint32_t Duplicated() const { return duplicated; }
    // Numbers that arrived after a higher one, filling their gap late.
    uint32_t Reordered() const { return reordered; }
    // The highest number that arrived; 0 when none has.
    uint32_t Highest() const { return static_cast<uint32_t>(next - 1); }

private:
    // 64 bits so that number 0xFFFFFFFF does not wrap it.
    uint64_t next = 1;
    // Skipped numbers not seen since, as first -> last ranges, so that a
    // wild jump costs one entry rather than one per missing number.
    std::map<uint64_t, uint64_t> gaps;
    uint32_t peerLast = 0;
    uint32_t received = 0;
    uint32_t duplicated = 0;
    uint32_t reordered = 0;
};

// A log line for an event other than kInOrder (empty for kInOrder), such as
// "time slots 4 to 6 missing"; highestBefore is Highest() before Observe.
std::string DescribeSequenceEvent(SequenceEvent event, uint32_t number, uint32_t highestBefore,
                                  const std::string& what);
