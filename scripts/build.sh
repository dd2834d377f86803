#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>. From nothing a
# flavour takes 5 to 15 minutes on 2 cores (the shared ccache makes a
# rebuild take seconds to a minute).
#   scripts/build.sh FLAVOUR [--target NAME]... [cmake configure options]
#     --target NAME  build only NAME (repeatable), not the whole flavour
#   Flavours:
#   linux            native, with the tests; the module into dist/
#   linux-asan       native under AddressSanitizer and UBSan
#   linux-tsan       native under ThreadSanitizer
#   linux-sim        over the simulated socket back end, under ASan and UBSan: what
#                    runs in one process (net, core, the explorer), no module
#   linux-sim-fast   over the simulated socket back end, optimised across files
#                    (link-time), no sanitizers: the simulator's volume lane
#                    (relay-sim only)
#   linux-bench      native, optimised, the benchmarks only
#   linux-fuzz       clang, the libFuzzer targets under ASan and UBSan
#   linux-coverage   native with gcc's line and branch counters
#   linux-sim-coverage  the same over the simulated socket back end
#   windows-x64      MinGW x86_64, its tests run under wine64
#   windows-x86      MinGW i686 release: the module DLL and its debug file, into
#                    dist/, and its tests (run by scripts/test-32bit.sh)
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

if [[ $# -eq 0 ]]; then
    echo "usage: scripts/build.sh FLAVOUR [--target NAME]... [cmake options]; see --help" >&2
    exit 2
fi
flavour=$1
shift
# Everything, unless the caller or the flavour names what it is for.
targets=()
configure=()
while [[ $# -gt 0 ]]; do
    if [[ $1 == --target ]]; then
        targets+=(--target "$2")
        shift 2
    else
        configure+=("$1")
        shift
    fi
done
case "$flavour" in
    linux) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    linux-asan) args=(-DCMAKE_BUILD_TYPE=Debug -DRECONNECT_SANITIZE=address,undefined) ;;
    linux-tsan) args=(-DCMAKE_BUILD_TYPE=Debug -DRECONNECT_SANITIZE=thread) ;;
    linux-sim) args=(-DCMAKE_BUILD_TYPE=Debug -DRECONNECT_SANITIZE=address,undefined
                     -DRECONNECT_PLATFORM=sim) ;;
    linux-sim-fast) args=(-DCMAKE_BUILD_TYPE=Release -DRECONNECT_PLATFORM=sim
                          -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -Wno-dev)
                    [[ ${#targets[@]} -gt 0 ]] || targets=(--target relay-sim) ;;
    linux-bench) args=(-DCMAKE_BUILD_TYPE=Release -DRECONNECT_TESTS=OFF -DRECONNECT_BENCH=ON)
                 [[ ${#targets[@]} -gt 0 ]] || targets=(--target bench_programs) ;;
    linux-fuzz) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang
                      -DCMAKE_CXX_COMPILER=clang++ -DRECONNECT_TESTS=OFF -DRECONNECT_FUZZ=ON
                      -DRECONNECT_SANITIZE=address,undefined)
                [[ ${#targets[@]} -gt 0 ]] || targets=(--target fuzz_targets) ;;
    linux-coverage) args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=--coverage
                          -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage
                          -DCMAKE_SHARED_LINKER_FLAGS=--coverage) ;;
    linux-sim-coverage) args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=--coverage
                              -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage
                              -DCMAKE_SHARED_LINKER_FLAGS=--coverage -DRECONNECT_PLATFORM=sim) ;;
    windows-x64) args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake) ;;
    windows-x86) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake) ;;
    *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" -G Ninja "${args[@]}" "${configure[@]}" >/dev/null
cmake --build "build/$flavour" "${targets[@]}"

# The release artifacts: the Windows DLL, and the Linux module with the hook
# library stand-in it runs under.
case "$flavour" in
    linux)
        if [[ -f build/$flavour/src/module/libreconnect.so ]]; then
            mkdir -p dist/linux-x86_64
            cp "build/$flavour/src/module/libreconnect.so" \
                "build/$flavour/tools/ravwc3/full/ravwc3.rav" dist/linux-x86_64/
        fi ;;
    windows-x86)
        mkdir -p dist/windows-x86
        cp "build/$flavour/src/module/reconnect.dll" "build/$flavour/src/module/reconnect.dll.debug" \
            dist/windows-x86/ ;;
esac
