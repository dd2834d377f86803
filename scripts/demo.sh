#!/usr/bin/env bash
# The main job: builds everything and runs the loopback smoke run of the
# socket layer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh linux
build/linux/tools/socket-smoke
