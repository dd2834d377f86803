#!/usr/bin/env bash
# The inner loop after a change: builds only the test programs of the named
# layers (their CTest labels) in build/linux-asan, under AddressSanitizer and
# UBSan, and runs each program once, all its tests in one process (several
# times faster than a process per test; `ctest -L LABEL` runs them one by
# one). After a change to one file of src/core, `scripts/check.sh core`
# takes about half a minute; the first run configures and builds what the
# layer needs (about 5 minutes on 2 cores with the shared compiler cache).
#   scripts/check.sh LABEL... [-- options for each test program]
#     labels: core net protocol util module tools alert faults sim scripts
#     e.g. scripts/check.sh core -- --gtest_filter='Relay*'
#          scripts/check.sh core net
#   RECONNECT_CHECK_FLAVOUR=linux-tsan scripts/check.sh core   another flavour
# The whole test command is scripts/test.sh.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

labels=()
programOptions=()
while [[ $# -gt 0 ]]; do
    if [[ $1 == -- ]]; then
        shift
        programOptions=("$@")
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
# The layer's test programs, each once; what is not a test program (a
# script's check) runs through ctest.
listing=$(ctest --test-dir "build/$flavour" -N -V -L "$pattern")
programs=$(sed -n 's/^[0-9]*: Test command: \([^ ]*_tests\)\( .*\)*$/\1/p' <<<"$listing" | sort -u)
others=$(awk '/^[0-9]+: Test command: / { program = $4 }
              /^ *Test +#[0-9]+: / && program !~ /_tests$/ { print $3 }' <<<"$listing")
status=0
for program in $programs; do
    echo "== ${program#"$PWD/"}"
    result=0
    output=$("$program" "${programOptions[@]}" 2>&1) || result=$?
    if [[ $result -ne 0 ]]; then
        grep -E -A 12 'Failure|ERROR|Sanitizer|^\[  FAILED' <<<"$output" || tail -n 40 <<<"$output"
        status=1
    fi
    grep -E '^\[==========\] [0-9]+ tests|^\[  (PASSED|FAILED) \]' <<<"$output" || true
done
if [[ -n $others ]]; then
    ctest --test-dir "build/$flavour" --output-on-failure \
        -R "^($(paste -sd '|' <<<"$others"))\$" || status=1
fi
echo "== ${labels[*]}: built in $((built - started)) s, tested in $((SECONDS - built)) s;" \
    "$([[ $status -eq 0 ]] && echo passed || echo FAILED)"
exit $status
