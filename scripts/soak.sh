#!/usr/bin/env bash
# The long soak: game after game through the module, each with a random
# schedule of five faults (closes, resets, 16 s silences, refused resume
# ports, resume ports that drop the first attempt, lag screens, attention
# requests), until at least BREAKS breaks of the link have been survived
# (default 50). Every game must end with nothing lost, duplicated or
# reordered. A relay resumes at most five times, so the breaks are spread
# over games of five faults each. Takes about a minute and a half a game,
# some 15 minutes for 50 breaks, plus the linux build.
#   scripts/soak.sh [BREAKS] [FIRST SEED]
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

wanted=${1:-50}
seed=${2:-$RANDOM$RANDOM}

scripts/setup.sh
scripts/build.sh linux >/dev/null

total=0
games=0
while [ "$total" -lt "$wanted" ]; do
    output=$(RECONNECT_SOAK_SEED=$seed RECONNECT_SOAK_FAULTS=5 \
        build/linux/tests/faults/fault_suite_tests --gtest_filter='Soak.*' 2>&1) || {
        printf '%s\n' "$output"
        echo "== soak FAILED in game $((games + 1)), seed $seed"
        exit 1
    }
    breaks=$(printf '%s\n' "$output" | sed -n 's/^soak breaks //p')
    games=$((games + 1))
    total=$((total + breaks))
    echo "game $games, seed $seed: $breaks breaks survived ($total in all)"
    seed=$((seed + 1))
done
echo "== soak passed: $total breaks in $games games, nothing lost, duplicated or reordered"
