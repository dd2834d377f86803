// Time from the reconnect to the resume request, the replay and the first host-bot packet.
#pragma once

#include <vector>

#include "bench/BenchFixture.h"
#include "bench/BenchPlan.h"

namespace bench {

struct Resume {
    std::vector<double> toResumeRequest;  // accept -> resume request at the bot
    std::vector<double> toReplay;         // accept -> first replayed packet at the bot
    std::vector<double> toGame;           // accept -> first host-bot packet at the game
};

// The host bot drops the link; the proxy reconnects to the resume port. The
// bot claims to have lost the game's last two packets, so both are replayed.
Resume MeasureResume(const Plan& plan);

}  // namespace bench
