#!/usr/bin/env bash
# The main job: a game played through the proxy module while its link to the
# host bot breaks three times in three ways (closed at 8 s, reset at 18 s,
# silent for 20 s from 28 s), and what the player, the operator and the host
# bot see of it, told on one clock: seconds from the game's start. Installs
# what it needs, builds only what it runs (the module, the hook library
# stand-in and the two simulators: some 5 minutes on 2 cores from a fresh
# clone, seconds when built), then plays a game of about a minute. Ends with
# the game's timeline as text and as a picture: build/demo/timeline.txt,
# timeline.svg and timeline.png, beside the records they were made from.
# Stops within seconds, with the cause, when a port it needs is taken or a
# program dies; exits non-zero then, and when any packet was lost,
# duplicated or reordered.
#   scripts/demo.sh [--keep]
#     --keep   keep the run's folder (the module, its Reconnect.log, each
#              program's output) also after a success; after a failure it
#              is always kept, and named.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

keep=false
if [[ ${1:-} == --keep ]]; then
    keep=true
elif [[ $# -gt 0 ]]; then
    echo "usage: scripts/demo.sh [--keep]; see --help" >&2
    exit 2
fi

python=/usr/bin/python3
# A program that prints nothing for this long is taken as hung; the longest
# quiet stretch of a good game is the host bot's 20 s of silence.
stall_seconds=30

# Where the game and the host bot meet. Checked before anything is built or
# installed (with bash alone): a taken port would only show as a failed game
# minutes later.
for where in "127.0.0.1 6119 the proxy's port" "127.0.0.2 40000 the host bot's port"; do
    read -r address port what <<<"$where"
    if (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null; then
        holder=$(ss -ltnpH "( sport = :$port )" 2>/dev/null | grep -o 'users:.*' | head -n 1 || true)
        echo "== FAILED: $address:$port, $what, is taken${holder:+ ($holder)}" >&2
        echo "   another program, a running test or a second demo listens there; run again once it is free" >&2
        exit 3
    fi
done

scripts/setup.sh
echo "== building the module, the hook library stand-in and the simulators (build/linux)"
scripts/build.sh linux --target reconnect --target ravwc3 --target hostbot-sim --target game-sim

run=$(mktemp -d "${TMPDIR:-/tmp}/reconnect-demo.XXXXXX")
pids=()
stop_all() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap stop_all EXIT
cp build/linux/src/module/libreconnect.so build/linux/tools/ravwc3/full/ravwc3.rav "$run/"
stamp() {
    "$python" -u tools/timeline/stamp.py
}

fail() {
    echo
    echo "== FAILED: $1"
    for record in game hostbot reconnect; do
        if [[ -s $run/$record.txt ]]; then
            echo "-- last lines of $record.txt"
            tail -n 8 "$run/$record.txt" | cut -f 2- | sed 's/^/    /'
        fi
    done
    echo "== the run's folder is kept: $run"
    exit 1
}

# Each program's output, and the module's log as it grows, through one stamp
# clock. The module writes Reconnect.log next to its copy in the run folder.
# The file is there before the module starts, so that tail follows it by
# notification at once rather than by polling for it.
: >"$run/Reconnect.log"
tail -F -s 0.05 -n +1 "$run/Reconnect.log" 2>/dev/null > >(stamp >"$run/reconnect.txt") &
pids+=($!)

echo "== a host bot on 127.0.0.2:40000; its link breaks at 8 s (closed), 18 s (reset)"
echo "   and 28 s (silent for 20 s), counted from the game's start; the game ends at 55 s"
build/linux/tools/hostbot-sim/hostbot-sim --duration 55 \
    --fault 8:close --fault 18:rst --fault 28:silence:20 > >(stamp >"$run/hostbot.txt") 2>&1 &
hostbot=$!
pids+=($hostbot)
until grep -q "listening on" "$run/hostbot.txt" 2>/dev/null; do
    kill -0 "$hostbot" 2>/dev/null || fail "the host bot ended before it listened"
    sleep 0.1
done

echo "== a game under the module joins it (about a minute)"
LD_PRELOAD="$run/ravwc3.rav $run/libreconnect.so" \
    build/linux/tools/game-sim/game-sim --start-delay 0.5 > >(stamp >"$run/game.txt") 2>&1 &
game=$!
pids+=($game)

# Until both have ended: a program that dies takes the other down at once,
# and nothing printed by anyone for stall_seconds ends the run.
output_size() {
    cat "$run"/*.txt 2>/dev/null | wc -c
}
last_size=-1
quiet_since=$SECONDS
game_status=
hostbot_status=
while [[ -z $game_status || -z $hostbot_status ]]; do
    if [[ -z $game_status ]] && ! kill -0 "$game" 2>/dev/null; then
        game_status=0
        wait "$game" || game_status=$?
        if [[ $game_status -ne 0 ]]; then
            kill "$hostbot" 2>/dev/null || true
            sleep 0.3
            fail "the game ended with status $game_status at $(tail -n 1 "$run/game.txt" | cut -f 2-)"
        fi
    fi
    if [[ -z $hostbot_status ]] && ! kill -0 "$hostbot" 2>/dev/null; then
        hostbot_status=0
        wait "$hostbot" || hostbot_status=$?
        if [[ $hostbot_status -ne 0 ]]; then
            kill "$game" 2>/dev/null || true
            sleep 0.3
            fail "the host bot ended with status $hostbot_status"
        fi
    fi
    size=$(output_size)
    if [[ $size -ne $last_size ]]; then
        last_size=$size
        quiet_since=$SECONDS
    elif (( SECONDS - quiet_since >= stall_seconds )); then
        fail "nothing happened for $stall_seconds s"
    fi
    sleep 0.2
done
# The last lines of the log and the outputs reach their records.
sleep 0.5

echo
out=build/demo
rm -rf "$out"
mkdir -p "$out"
cp "$run"/game.txt "$run"/hostbot.txt "$run"/reconnect.txt "$run"/Reconnect.log "$out/"
"$python" tools/timeline/timeline.py "$run" "$out" || fail "the timeline could not be drawn"
echo
echo "== verdicts (numbered packets each way)"
grep -h "VERDICT" "$run/game.txt" "$run/hostbot.txt" | cut -f 2- | sed 's/^/    /'
echo
echo "== the game survived every break: nothing lost, duplicated or reordered"
echo "== the timeline: $out/timeline.txt, $out/timeline.svg, $out/timeline.png"
echo "   (the records: $out/game.txt, hostbot.txt, reconnect.txt, and Reconnect.log as the player's folder holds it)"
if $keep; then
    echo "== the run's folder is kept: $run"
else
    rm -rf "$run"
fi
