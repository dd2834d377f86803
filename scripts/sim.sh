#!/usr/bin/env bash
# The deterministic relay simulator: the real proxy host and relay in a
# seeded world of faults, with fake time and invariants after every step.
# Builds its flavour first (incrementally; 5 to 10 minutes from nothing), then
# runs for as long as asked.
#   scripts/sim.sh [--backend loopback|sim] [relay-sim options]
#       e.g. sim.sh --seeds 5000, sim.sh --seed 42 --trace,
#            sim.sh --replay 'PLAN' --shrink, sim.sh --time 3600 --twice
#       relay-sim's own options: build/linux-asan/tests/sim/relay-sim --help
#   sim.sh --stage [--backend NAME] [SECONDS]
#       the test command's bounded run: two processes in parallel for
#       SECONDS each (default 60), the first seed taken from the commit, so
#       that every run explores new seeds; prints seeds, simulated breaks and
#       simulated hours, and fails on any violation.
# The loopback back end runs from build/linux-asan, the simulated socket back
# end from build/linux-sim.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

stage=false
backend=loopback
args=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --stage) stage=true ;;
        --backend) backend=$2; args+=(--backend "$2"); shift ;;
        *) args+=("$1") ;;
    esac
    shift
done

case "$backend" in
    loopback) flavour=linux-asan ;;
    sim) flavour=linux-sim ;;
    *) echo "sim.sh: unknown back end $backend" >&2; exit 2 ;;
esac
scripts/build.sh "$flavour" >/dev/null
program=build/$flavour/tests/sim/relay-sim

if ! $stage; then
    exec "$program" "${args[@]}"
fi

seconds=60
if [[ ${#args[@]} -gt 0 && "${args[-1]}" =~ ^[0-9]+$ ]]; then
    seconds=${args[-1]}
fi
# 48 bits of the commit: every commit explores its own seeds.
commit=$(git rev-parse HEAD 2>/dev/null || date +%s%N | sha1sum)
base=$((16#${commit:0:12}))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for lane in 0 1; do
    # The two lanes' seeds never meet: each has a billion of its own.
    "$program" --backend "$backend" --time "$seconds" --first $((base + lane * 1000000000)) \
        > "$out/lane$lane.txt" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
cat "$out"/lane*.txt | grep -v '^relay-sim (' || true
awk '/^relay-sim \(/ {
        seeds += $3; breaks += $9; hours += $12; violations += $15
     }
     END {
        printf "simulator (%s): %d seeds from seed %s on, %d simulated breaks, %.1f simulated hours, %d violations\n",
               backend, seeds, first, breaks, hours, violations
     }' backend="$backend" first="$base" "$out"/lane*.txt
if [[ $status -ne 0 ]]; then
    echo "simulator: a violation; replay it with scripts/sim.sh --backend $backend --replay 'PLAN' --shrink," \
         "then keep the plan as a fixed case in tests/sim/SimRegressionTest.cpp" >&2
fi
exit $status
