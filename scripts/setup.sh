#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, if it is missing
# (apt-get as root, or through sudo). Takes a second when all is there, a
# few minutes on a fresh Debian 12.
#   scripts/setup.sh [more packages]
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"

packages=(cmake ninja-build g++ googletest
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64
          clang libclang-rt-14-dev libbenchmark-dev python3-matplotlib "$@")
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
