#!/usr/bin/env bash
# The deterministic relay simulator: the real proxy host and relay in a
# seeded world of faults, with fake time and invariants after every step.
# Builds its flavour first (incrementally; 5 to 10 minutes from nothing), then
# runs for as long as asked.
#   scripts/sim.sh [--backend loopback|sim|sim-fast] [relay-sim options]
#       e.g. sim.sh --seeds 5000, sim.sh --seed 42 --trace,
#            sim.sh --replay 'PLAN' --shrink, sim.sh --time 3600 --twice
#       relay-sim's own options: build/linux-asan/tests/sim/relay-sim --help
#   sim.sh --stage [--backend NAME] [SECONDS]
#       the test command's bounded run: three processes in parallel for
#       SECONDS each (default 60), the first seed taken from the commit, so
#       that every run explores new seeds: one on the named back end under the
#       sanitizers (at a lower priority), two for volume on sim-fast; prints
#       seeds, simulated breaks and simulated hours, and fails on any
#       violation.
# The loopback back end runs from build/linux-asan, the simulated socket back
# end from build/linux-sim (both under ASan and UBSan), sim-fast from
# build/linux-sim-fast (the simulated back end, optimised, no sanitizers).
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

stage=false
backend=loopback
args=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --stage) stage=true ;;
        --backend) backend=$2; shift ;;
        *) args+=("$1") ;;
    esac
    shift
done

# The flavour of a back end, and the network its program runs on.
flavour_of() {
    case "$1" in
        loopback) echo linux-asan ;;
        sim) echo linux-sim ;;
        sim-fast) echo linux-sim-fast ;;
        *) echo "sim.sh: unknown back end $1" >&2; return 2 ;;
    esac
}
network_of() {
    [[ $1 == loopback ]] && echo loopback || echo sim
}
flavour=$(flavour_of "$backend")
scripts/build.sh "$flavour" --target relay-sim >/dev/null
program=build/$flavour/tests/sim/relay-sim

if ! $stage; then
    exec "$program" --backend "$(network_of "$backend")" "${args[@]}"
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
# Beside the sanitizers' lane, volume lanes: the optimised build puts about
# twenty times as many breaks through the relay in the same time.
scripts/build.sh linux-sim-fast --target relay-sim >/dev/null
# Each seed makes a directory and appends its log lines: in memory, where the
# system has it, rather than on a disk that journals every one.
if [[ -d /dev/shm && -w /dev/shm ]]; then
    export TMPDIR=/dev/shm
fi
lanes=("$backend" sim-fast sim-fast)
pids=()
for lane in 0 1 2; do
    # The lanes' seeds never meet: each has a billion of its own, and the
    # volume lanes of the two back ends' stages have their own too.
    lanebackend=${lanes[$lane]}
    offset=$lane
    if [[ $lane -gt 0 && $backend != loopback ]]; then
        offset=$((lane + 2))
    fi
    # The sanitizers' lane yields to the volume lanes (on two cores it gets
    # about a tenth of one): its few seeds are for what only the sanitizers
    # see, which every other test runs under as well.
    priority=0
    [[ $lane -eq 0 ]] && priority=10
    nice -n "$priority" "build/$(flavour_of "$lanebackend")/tests/sim/relay-sim" \
        --backend "$(network_of "$lanebackend")" \
        --time "$seconds" --first $((base + offset * 1000000000)) > "$out/lane$lane.txt" 2>&1 &
    pids+=($!)
done
status=0
failed=()
for lane in 0 1 2; do
    if ! wait "${pids[$lane]}"; then
        status=1
        failed+=("$(network_of "${lanes[$lane]}")")
    fi
done
for lane in 0 1 2; do
    grep -v '^relay-sim (' "$out/lane$lane.txt" || true
    sed -n "s/^relay-sim (/lane $lane, ${lanes[$lane]} (/p" "$out/lane$lane.txt"
done
awk '/^relay-sim \(/ {
        seeds += $3; breaks += $9; hours += $12; violations += $15
     }
     END {
        printf "simulator (%s and sim-fast): %d seeds from seed %s on, %d simulated breaks, %.1f simulated hours, %d violations\n",
               backend, seeds, first, breaks, hours, violations
     }' backend="$backend" first="$base" "$out"/lane*.txt
if [[ $status -ne 0 ]]; then
    echo "simulator: a violation; replay it with scripts/sim.sh --backend ${failed[0]} --replay 'PLAN' --shrink," \
         "then keep the plan as a fixed case in tests/sim/SimRegressionTest.cpp" >&2
fi
exit $status
