#!/usr/bin/env bash
# Runs every test: natively under the sanitizers, then the Windows build under
# wine64. Fails if any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
export WINEDEBUG=-all

echo "== Linux tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
scripts/build.sh linux-asan
ctest --test-dir build/linux-asan --output-on-failure -j "$(nproc)"

echo "== Windows tests under wine64"
scripts/build.sh windows-x64
ctest --test-dir build/windows-x64 --output-on-failure

echo "== Windows release build"
scripts/build.sh windows-x86
ctest --test-dir build/windows-x86 --output-on-failure

echo "== Linux release build"
scripts/build.sh linux

echo "== all tests passed"
