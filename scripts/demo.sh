#!/usr/bin/env bash
# The main job: a game played through the proxy module while its link to the
# host bot breaks three times in three ways, and what the player and the
# operator see of it. Exits non-zero if any packet was lost, duplicated or
# reordered, or if the game did not survive.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
echo "== building"
scripts/build.sh linux >/dev/null

run=$(mktemp -d)
trap 'kill "$hostbot" 2>/dev/null || true' EXIT
# The module writes Reconnect.log next to itself: a copy per run.
cp dist/linux-x86_64/libreconnect.so dist/linux-x86_64/ravwc3.rav "$run/"

echo "== a host bot on 127.0.0.2:40000; its link breaks at 8 s (closed), 18 s (reset)"
echo "   and 28 s (silent for 20 s); the game ends at 55 s"
build/linux/tools/hostbot-sim/hostbot-sim --duration 55 \
    --fault 8:close --fault 18:rst --fault 28:silence:20 >"$run/hostbot.txt" 2>&1 &
hostbot=$!
until grep -q "listening on" "$run/hostbot.txt" 2>/dev/null; do sleep 0.1; done

echo "== a game under the module joins it (about a minute)"
status=0
LD_PRELOAD="$run/ravwc3.rav $run/libreconnect.so" \
    build/linux/tools/game-sim/game-sim --start-delay 0.5 >"$run/game.txt" 2>&1 || status=$?
wait "$hostbot" || status=$((status == 0 ? $? : status))

echo
echo "== what the player saw: the proxy's chat lines in the game"
sed -n 's/^\[game\] chat: /    /p' "$run/game.txt"
echo
echo "== what the operator sees: Reconnect.log"
sed 's/^/    /' "$run/Reconnect.log"
echo
echo "== the host bot's view"
grep -v "VERDICT" "$run/hostbot.txt" | sed 's/^/    /'
echo
echo "== verdicts (numbered packets each way)"
grep -h "^VERDICT" "$run/game.txt" "$run/hostbot.txt" | sed 's/^/    /'
echo
if [ "$status" -eq 0 ]; then
    echo "== the game survived every break: nothing lost, duplicated or reordered"
else
    echo "== FAILED (exit status $status); the whole output is in $run"
fi
exit "$status"
