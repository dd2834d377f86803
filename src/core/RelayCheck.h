// RELAY_CHECK(condition, what): an invariant of the relay's own bookkeeping,
// never a check of what a peer sent (bad bytes from a peer end that
// connection through the framing errors). Where a developer is looking
// (debug, sanitizer and fuzz builds) a broken invariant prints its text and
// stops the process at once; in a release it logs "Internal error: " + what
// and ends the relay, so the game's connection closes as on any relay end and
// the game itself goes on (core/RelayCheckPolicy.h). Evaluates to whether the
// condition held; a caller returns at once when it did not, so nothing that
// rests on the invariant runs in the step that found it broken.
#pragma once

#define RELAY_CHECK(condition, what) CheckInvariant((condition), (what))
