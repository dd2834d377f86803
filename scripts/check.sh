#!/usr/bin/env bash
# The inner loop after a change: builds only the test programs of the named
# layers (their CTest labels) in build/linux-asan, under AddressSanitizer and
# UBSan, and runs their tests in parallel. After a change to one file of
# src/core, `scripts/check.sh core` takes under a minute; the first run
# configures and builds what the layer needs (about 10 minutes on 2 cores).
#   scripts/check.sh LABEL... [-- ctest options]
#     labels: core net protocol util module tools alert faults sim
#     e.g. scripts/check.sh core -- -R Relay     the core tests named Relay*
#          scripts/check.sh core net
#   RECONNECT_CHECK_FLAVOUR=linux-tsan scripts/check.sh core   another flavour
# The whole test command is scripts/test.sh.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

labels=()
ctestOptions=()
while [[ $# -gt 0 ]]; do
    if [[ $1 == -- ]]; then
        shift
        ctestOptions=("$@")
        break
    fi
    labels+=("$1")
    shift
done
if [[ ${#labels[@]} -eq 0 ]]; then
    echo "usage: scripts/check.sh LABEL... [-- ctest options]; see --help" >&2
    exit 2
fi

started=$SECONDS
flavour=${RECONNECT_CHECK_FLAVOUR:-linux-asan}
targets=()
for label in "${labels[@]}"; do
    targets+=(--target "tests_$label")
done
if [[ -f build/$flavour/build.ninja ]]; then
    cmake --build "build/$flavour" "${targets[@]}"
else
    scripts/build.sh "$flavour" "${targets[@]}"
fi
built=$SECONDS
pattern="^($(IFS='|'; echo "${labels[*]}"))\$"
ctest --test-dir "build/$flavour" -L "$pattern" -j "$(nproc)" --output-on-failure \
    "${ctestOptions[@]}"
echo "== ${labels[*]}: built in $((built - started)) s, tested in $((SECONDS - built)) s"
