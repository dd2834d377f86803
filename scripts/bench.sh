#!/usr/bin/env bash
# The bench command: builds optimised and prints the relay's figures beside a
# direct connection and socat, all measured in this one run on loopback, then
# the Google Benchmark figures of the packet work. Takes about three minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh socat nftables iproute2
scripts/build.sh linux-bench

echo "== machine"
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "$(free -g | awk '/^Mem:/ {print $2}') GiB, $(uname -sr), $(socat -V | grep -m1 'socat version')"
echo
echo "== relay on loopback (build/linux-bench/bench/relay-bench)"
build/linux-bench/bench/relay-bench
echo
echo "== packet work (build/linux-bench/bench/micro-bench)"
build/linux-bench/bench/micro-bench --benchmark_min_time=0.2
