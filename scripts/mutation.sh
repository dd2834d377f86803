#!/usr/bin/env bash
# What the relay simulator misses: seeded one-place changes (mutants) of the
# relay's files in src/core, found on clang's syntax tree so that they
# compile, each built in a scratch copy (build/mutation: one optimised,
# sanitizer-free build over the simulated socket back end) and run through
# relay-sim over the seeds; a mutant relay-sim passes goes through the core
# tests. Prints per mutant its place, operator, change and verdict (killed by
# the simulator, caught elsewhere only, likely equivalent when every seed's
# trace is identical, survived, did not compile), the totals and every
# survivor. A mutant whose traces are identical on a line the simulator never
# runs (by build/sim-coverage.json, from scripts/sim-coverage.sh: run it over
# the same seeds first) survives as "never reached", or is left out as
# "unreached by design" where tests/sim/unreached.txt says so. The first build takes 5 to 10 minutes; then each mutant takes
# about 20 seconds to a minute on a loaded 2-core machine (a rebuild of one
# file, the seeds, and the core tests when the simulator passes).
#   scripts/mutation.sh [--count N] [--seed S] [--seeds N] [--first X]
#                       [--files FILE...] [--only ID...] [--stall SECONDS]
#                       [--coverage JSON] [--mutants FILE] [--jobs N]
#                       [--backend sim|loopback] [--scratch DIR]
#     --count   mutants in the sample (default 80; 0 takes all)
#     --seed    the sample's seed (default 1): the same seed, the same mutants
#     --seeds   simulator seeds per mutant (default 400), from --first (default 1)
#     --files   the files to mutate (default src/core/CGameRelay.cpp,
#               CGameRelayRemote.cpp and CGameRelayLocal.cpp)
#     --only    only these mutants of the sample, by their number
#     --stall   a run that prints nothing for this long counts as stopped
#               (default 120 s)
#     --coverage  the counters to judge reach by (default build/sim-coverage.json)
#     --mutants FILE  run exactly these mutants: JSON lines as tools/mutation/
#               mutants.py prints them, or a results.jsonl of an earlier run
#     --jobs    mutants judged at once, each job in a scratch tree and build of
#               its own (build/mutation, build/mutation/jobK; default 1)
#     --backend the network the simulator runs on (default sim; loopback
#               builds in build/mutation-loopback)
#     --scratch where the scratch trees and builds go
#   tools/mutation/planted.jsonl holds faults planted by hand, each named and
#   placed by its text: scripts/mutation.sh --mutants tools/mutation/planted.jsonl
#   e.g. nice -n 10 scripts/mutation.sh --count 100 --seeds 600
# Needs Debian's python3-clang (installed if missing) and /usr/bin/python3.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

scripts/setup.sh python3-clang
exec /usr/bin/python3 tools/mutation/run.py "$@"
