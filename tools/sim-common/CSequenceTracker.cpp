/*
 * Classifies each arriving number against the next one expected and a map of the ranges still
 * missing. A jump opens a range, a late arrival shrinks, splits or removes one, and what remains
 * at the end is the loss. DescribeSequenceEvent needs the highest number from before Observe,
 * because Observe moves it.
 */
#include "sim-common/CSequenceTracker.h"

#include <algorithm>
#include <iterator>

SequenceEvent CSequenceTracker::Observe(uint32_t number) {
    ++received;
    if (number >= next) {
        const bool skipped = number > next;
        if (skipped) {
            // After 1 and 2, the number 6 records the range 3 to 5.
            gaps[next] = number - 1;
        }
        next = uint64_t{number} + 1;
        return skipped ? SequenceEvent::kSkipped : SequenceEvent::kInOrder;
    }
    // Finds the first range starting above number, so only the one before it can contain number.
    auto gap = gaps.upper_bound(number);
    if (gap == gaps.begin() || number > std::prev(gap)->second) {
        ++duplicated;
        return SequenceEvent::kRepeated;
    }
    --gap;
    const uint64_t first = gap->first;
    const uint64_t last = gap->second;
    ++reordered;
    gaps.erase(gap);
    // Keeps what is left on either side: 4 out of 3 to 5 leaves 3 to 3 and 5 to 5.
    if (number > first) {
        gaps[first] = number - 1;
    }
    if (number < last) {
        gaps[uint64_t{number} + 1] = last;
    }
    return SequenceEvent::kLate;
}

void CSequenceTracker::SetPeerLast(uint32_t number) {
    peerLast = number;
}

uint32_t CSequenceTracker::Lost() const {
    uint64_t lost = 0;
    for (const auto& gap : gaps) {
        lost += gap.second - gap.first + 1;
    }
    // With next at 7 and a peer's last of 9, this adds 3. An unset peerLast of 0 never gets here,
    // as next is at least 1.
    if (peerLast >= next) {
        lost += peerLast - next + 1;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(lost, UINT32_MAX));
}

std::string DescribeSequenceEvent(SequenceEvent event, uint32_t number, uint32_t highestBefore,
                                  const std::string& what) {
    const std::string text = std::to_string(number);
    switch (event) {
        case SequenceEvent::kInOrder:
            break;
        case SequenceEvent::kSkipped:
            // A difference of 2 means exactly one number is missing.
            if (number - highestBefore == 2) {
                return what + " " + std::to_string(number - 1) + " missing";
            }
            return what + "s " + std::to_string(highestBefore + 1) + " to " +
                   std::to_string(number - 1) + " missing";
        case SequenceEvent::kLate:
            return what + " " + text + " arrived late";
        case SequenceEvent::kRepeated:
            return what + " " + text + " arrived again";
    }
    return "";
}
