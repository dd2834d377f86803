#!/usr/bin/env bash
# The demo's timeline tool on the records of real demo games (three breaks:
# closed, reset, 20 s of silence): the text timeline and the picture hold
# each of the game's events, on one clock from the game's start.
#   TimelineTest.sh REPOSITORY SCRATCH_FOLDER
set -uo pipefail
repository=$1
out=$2
rm -rf "$out"
failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}
if ! /usr/bin/python3 "$repository/tools/timeline/timeline.py" \
        "$repository/tests/tools/timeline" "$out" >"$out.stdout" 2>&1; then
    cat "$out.stdout"
    fail "the tool failed"
fi
for file in timeline.txt timeline.svg timeline.png; do
    [[ -s $out/$file ]] || fail "no $file"
done
cmp -s "$out.stdout" "$out/timeline.txt" || fail "what it prints is not timeline.txt"
[[ $(head -c 8 "$out/timeline.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
    fail "timeline.png is no PNG"

# The text: the game's start at 0 on the host bot's word, each break with its
# kind, cause, attempts, outage and replay, and what the player saw.
while IFS= read -r line; do
    grep -qxF -- "$line" "$out/timeline.txt" || fail "timeline.txt lacks: $line"
done <<'LINES'
    0.000  host bot  game started
    8.007  host bot  fault 8:close
   42.268  proxy     Disconnected from remote server due to 15 second timeout
   48.015  game      chat: Reconnected to the game!
  1. at 8.1 s: link closed (the host bot closes the link at 8.0 s); 1 attempt; resumed at 8.1 s, outage 0.1 s, 1 packet replayed to the game
  2. at 18.0 s: socket error (the host bot resets the link at 18.0 s); 1 attempt; resumed at 18.0 s, outage 0.0 s, 1 packet replayed to the game
  3. at 42.3 s: 15 s of silence (the host bot goes silent for 20 s at 28.0 s); 1 attempt; resumed at 48.0 s, outage 20.0 s, 201 packets replayed to the game
In all: 3 breaks, 3 resumes, longest outage 20.0 s, 203 packets replayed to the game; the player saw 9 chat lines
The module's log: Game over: 3 breaks, 3 resumes, longest outage 5.7 s, 3 packets replayed
LINES
[[ $(grep -c '  game      chat: ' "$out/timeline.txt") -eq 9 ]] || fail "not the 9 chat lines"

# The picture: an SVG whose texts name the same events, and the link drawn
# in its four states.
/usr/bin/python3 - "$out/timeline.svg" >"$out.svg-texts" <<'PY' || fail "timeline.svg is no SVG"
import sys
import xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
assert root.tag.endswith("svg")
for text in root.iter():
    if text.tag.endswith("text"):
        print("".join(text.itertext()))
PY
while IFS= read -r label; do
    grep -qxF -- "$label" "$out.svg-texts" || fail "timeline.svg lacks the text: $label"
done <<'LABELS'
The game through the proxy: 3 breaks, 3 resumes, longest outage 20.0 s
seconds from the game's start
link to host bot
player saw (chat)
host bot closes the link
host bot resets the link
host bot goes silent for 20 s
resumed, 1 replayed
resumed, 201 replayed
1 attempt
You have been timed out from the server.
Reconnected to the game!
link relaying
link broken, not yet noticed
link down
link resuming
LABELS
for label in "break 1: closed" "break 2: socket error" "break 3: 15 s of silence" \
        "outage 20.0 s"; do
    grep -qF -- "$label" "$out.svg-texts" || fail "timeline.svg lacks the text: $label"
done
for colour in 2ca02c f08080 ff7f0e; do
    [[ $(grep -c "fill: #$colour" "$out/timeline.svg") -ge 2 ]] ||
        fail "timeline.svg draws no link state in #$colour"
done

# A game whose host bot wrote its fault a moment after the proxy logged the
# break it caused: each break still gets its own cause.
late=$out-late
if ! /usr/bin/python3 "$repository/tools/timeline/timeline.py" \
        "$repository/tests/tools/timeline-late-fault" "$late" >/dev/null 2>&1; then
    fail "the tool failed on the late fault"
fi
while IFS= read -r line; do
    grep -qxF -- "$line" "$late/timeline.txt" || fail "timeline.txt (late fault) lacks: $line"
done <<'LINES'
  1. at 8.0 s: link closed (the host bot closes the link at 8.0 s); 1 attempt; resumed at 8.0 s, outage 0.0 s, 1 packet replayed to the game
  2. at 18.0 s: socket error (the host bot resets the link at 18.0 s); 1 attempt; resumed at 18.0 s, outage 0.0 s, 1 packet replayed to the game
  3. at 42.5 s: 15 s of silence (the host bot goes silent for 20 s at 28.0 s); 1 attempt; resumed at 48.0 s, outage 20.0 s, 201 packets replayed to the game
LINES

rm -rf "$out.stdout" "$out.svg-texts" "$late"
if [[ $failures -gt 0 ]]; then
    exit 1
fi
echo "the timeline holds every event of the recorded game"
