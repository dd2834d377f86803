#!/usr/bin/env bash
# Runs every libFuzzer target of build/linux-fuzz for the given seconds each,
# from the committed seeds: takes 5 minutes in all with the default 60. New inputs
# go to a scratch corpus; a failing input is kept in
# build/linux-fuzz/artifacts. Fails on any finding. Build first with
# scripts/build.sh linux-fuzz.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

seconds=${1:-60}
artifacts=build/linux-fuzz/artifacts
mkdir -p "$artifacts"
for target in relay_bot_stream relay_game_stream relay_session byte_readers host_bot_list; do
    scratch=$(mktemp -d)
    echo "-- $target, ${seconds} s"
    if ! build/linux-fuzz/fuzz/$target -max_total_time="$seconds" -max_len=4096 -timeout=10 \
            -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
            "$scratch" "fuzz/corpus/$target" >"$scratch.log" 2>&1; then
        tail -n 60 "$scratch.log"
        echo "fuzzing $target found a fault; the input is in $artifacts" >&2
        rm -rf "$scratch" "$scratch.log"
        exit 1
    fi
    grep -E '^stat::number_of_executed_units|^#[0-9]+[[:space:]]+DONE' "$scratch.log" || true
    rm -rf "$scratch" "$scratch.log"
done
