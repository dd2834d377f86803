#!/usr/bin/env bash
# The main job: builds everything, runs the loopback smoke run of the socket
# layer, then a game program under the Linux module and the hook library
# stand-in, whose protected connection survives a broken link.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh linux
build/linux/tools/socket-smoke
ctest --test-dir build/linux -R PreloadedModule --output-on-failure
