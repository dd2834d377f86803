// Local programs other than the game that connect to the proxy's port: a
// stray before the game's first connect, one after a relay has ended, and a
// flood of them while the game connects. Each must be closed without a byte
// and without the proxy contacting any host bot, and the game's own
// connection must get its relay all the same.
#pragma once

#include <functional>
#include <string>

#include "GameEnd.h"

// readLog gives the module's log as it stands. The module must be fresh: no
// game has connected through it yet.
void PlayStrayConnectionCases(GameEnd& game, const std::function<std::string()>& readLog);
