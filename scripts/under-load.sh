#!/usr/bin/env bash
# Runs a command while two busy processes keep two cores loaded, as on a
# developer's machine in the middle of a build, and stops them at the end,
# whatever happens (also on Ctrl-C). Exits with the command's status; takes
# as long as the command.
#   scripts/under-load.sh COMMAND [ARGUMENTS]
#     e.g. scripts/under-load.sh ctest --test-dir build/linux-asan -j 2
set -uo pipefail
source "$(dirname "$0")/lib/help.sh"

busy=()
stop_busy() {
    for pid in "${busy[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    busy=()
}
trap stop_busy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in 1 2; do
    bash -c 'while :; do :; done' &
    busy+=("$!")
done
echo "== under load: busy processes ${busy[*]}"
"$@"
