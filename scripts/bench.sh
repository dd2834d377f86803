#!/usr/bin/env bash
# The bench: builds the optimised flavour (build/linux-bench) and prints the
# relay's figures beside a direct connection and socat, all measured in this
# one run on loopback, then the Google Benchmark figures of the packet work.
# Takes about three minutes (plus the build, a few minutes from nothing);
# --quick about 40 seconds. Installs socat and nftables if missing.
#   scripts/bench.sh [--quick] [relay-bench options]
#     --quick   fewer samples and restore moments: a smoke run, not figures
#               to quote
#   The other options go to build/linux-bench/bench/relay-bench.
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

scripts/setup.sh socat nftables iproute2
scripts/build.sh linux-bench

echo "== machine"
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "$(free -g | awk '/^Mem:/ {print $2}') GiB, $(uname -sr), $(socat -V | grep -m1 'socat version')"
echo
echo "== relay on loopback (build/linux-bench/bench/relay-bench)"
build/linux-bench/bench/relay-bench "$@"
echo
echo "== packet work (build/linux-bench/bench/micro-bench)"
minTime=0.2
[[ " $* " == *" --quick "* ]] && minTime=0.01
build/linux-bench/bench/micro-bench --benchmark_min_time="$minTime"
