// RELAY_CHECK(condition, what): an invariant of the relay's own bookkeeping,
// never a check of what a peer sent (bad bytes from a peer end that
// connection through the framing errors). Where a developer is looking
// (debug, sanitizer and fuzz builds) a broken invariant stops the process at
// once; in a release it logs "Internal error: " + what and ends the relay, so
// the game's connection closes as on any relay end and the game itself goes
// on. Evaluates to whether the condition held.
#pragma once

#define RELAY_CHECK(condition, what) CheckInvariant((condition), (what))
