#!/usr/bin/env bash
# The test command (CI runs exactly this): every test natively under the
# sanitizers (also over the simulated socket back end, and the deterministic
# simulator on both), under ThreadSanitizer, the fuzz targets, a bench smoke
# run, then the Windows build under wine64, the 32-bit release's tests under
# wine32 in an emulated machine, and the players' archive. Fails if any of
# them fails. Takes about 45 minutes on 2 cores from a fresh clone.
#   scripts/test.sh               on the machine as it is
#   scripts/test.sh --under-load  the same while two busy processes load the cores
# For one layer after a change, see scripts/check.sh.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

if [[ "${1:-}" == --under-load ]]; then
    exec scripts/under-load.sh scripts/test.sh
fi

scripts/setup.sh socat nftables iproute2
export WINEDEBUG=-all

echo "== Linux tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
scripts/build.sh linux-asan
ctest --test-dir build/linux-asan --output-on-failure -j "$(nproc)"

echo "== Linux tests over the simulated socket back end (net and core over an in-process network)"
scripts/build.sh linux-sim
ctest --test-dir build/linux-sim --output-on-failure -j "$(nproc)"

echo "== Deterministic simulator over loopback: a minute of seeded fault plans, seeds from the commit"
scripts/sim.sh --stage --backend loopback 60

echo "== Deterministic simulator over the simulated socket back end: a minute, seeds from the commit"
scripts/sim.sh --stage --backend sim 60

echo "== Linux tests under ThreadSanitizer (the worker loop and the game's threads)"
scripts/build.sh linux-tsan
# io_sync=0: socket traffic implies no ordering, so state that two threads
# share must be ordered by the code itself.
TSAN_OPTIONS=io_sync=0 ctest --test-dir build/linux-tsan --output-on-failure -j "$(nproc)"

echo "== Fuzzing with libFuzzer (clang, AddressSanitizer, UBSan), a minute per target"
scripts/build.sh linux-fuzz
scripts/fuzz.sh 60

echo "== Benchmarks: optimised build and a short smoke run"
scripts/build.sh linux-bench
build/linux-bench/bench/relay-bench --quick >/dev/null

echo "== Windows tests under wine64"
scripts/build.sh windows-x64
ctest --test-dir build/windows-x64 --output-on-failure

echo "== Windows release build: its checks, then its tests in a 32-bit Windows process"
scripts/build.sh windows-x86
ctest --test-dir build/windows-x86 --output-on-failure
scripts/test-32bit.sh

echo "== Release archive for players"
scripts/release.sh

echo "== Linux release build"
scripts/build.sh linux

echo "== all tests passed"
