#!/usr/bin/env bash
# Builds the players' release archive, dist/reconnect-<version>-windows-x86.zip:
# the module DLL, INSTALL.txt (the README's installation section, as plain
# ASCII text with CRLF line ends, with the DLL's built-in host bots), an
# example Reconnect.ini (the one shown there) and SHA256SUMS.txt; then checks
# what the archive holds. The DLL's debug file stays in dist/windows-x86/.
# Built with the loopback defaults, the DLL protects no player's game: that
# archive is dist/reconnect-<version>-windows-x86-TEST-ONLY.zip and its
# INSTALL.txt says so first. Takes the windows-x86 build (about 10 minutes
# from nothing, seconds when built) and a few seconds more.
#   scripts/release.sh [cmake configure options]
#     e.g. -DRECONNECT_HOST_BOTS="a;b;c;d;e;f;g;h" with the real host bots
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

scripts/setup.sh zip unzip
scripts/build.sh windows-x86 "$@"
ctest --test-dir build/windows-x86 --output-on-failure

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows-x86/CMakeCache.txt)
hostBots=$(sed -n 's/^RECONNECT_HOST_BOTS:STRING=//p' build/windows-x86/CMakeCache.txt | tr ';' ' ')
# Loopback host bots are the tests' own: no player's game goes there.
testOnly=true
for address in $hostBots; do
    [[ $address == 127.* ]] || testOnly=false
done
name=reconnect-$version-windows-x86
if $testOnly; then
    name=$name-TEST-ONLY
fi
archive=dist/$name.zip
stage=build/release/$name
rm -rf build/release dist/reconnect-"$version"-windows-x86*.zip
mkdir -p "$stage/example"

cp dist/windows-x86/reconnect.dll "$stage/"
# The section runs from its heading to the next one of its level. Players
# read it in Notepad: headings are underlined, and lines end in CRLF.
section=$(awk '/^## / { inside = ($0 == "## Installing the module (Windows)") } inside' README.md)
{
    printf '%s\n\n' "Reconnect $version for Windows (32-bit)"
    if $testOnly; then
        printf '%s\n' "TEST ARCHIVE - NOT FOR PLAYERS" \
            "The reconnect.dll in this archive was built with the loopback addresses of" \
            "the tests as its built-in host bots: no player's game goes there, so it" \
            "protects nothing until a Reconnect.ini beside it names the host bots (see" \
            "\"Choosing the host bots\" below)." ""
    fi
    awk '/^## / { title = substr($0, 4); print title; gsub(/./, "=", title); print title; next }
         /^### / { title = substr($0, 5); print title; gsub(/./, "-", title); print title; next }
         { print }' <<<"$section"
    printf '\n%s\n\n' "Built-in host bots of this reconnect.dll (ports 40000 and up):"
    printf '    %s\n' $hostBots
    if $testOnly; then
        printf '\n%s\n' "These are the test list: loopback addresses on this computer."
    fi
} | sed 's/$/\r/' >"$stage/INSTALL.txt"
# The example is the section's indented block that starts with [HostBots].
awk '/^    \[HostBots\]$/ { inside = 1 } inside && !/^    / { exit } inside { print substr($0, 5) }' \
    <<<"$section" | sed 's/$/\r/' >"$stage/example/Reconnect.ini"
(cd "$stage" && sha256sum reconnect.dll INSTALL.txt example/Reconnect.ini >SHA256SUMS.txt)
(cd build/release && zip -q -r -X "../../$archive" "$name")

# The check: exactly these files, each matching its sum; the DLL with its
# version resource, nothing but system DLLs imported, ASLR and DEP on.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
expected="$name/
$name/INSTALL.txt
$name/SHA256SUMS.txt
$name/example/
$name/example/Reconnect.ini
$name/reconnect.dll"
listed=$(unzip -Z1 "$archive" | sort)
if [ "$listed" != "$expected" ]; then
    printf 'the archive holds:\n%s\nexpected:\n%s\n' "$listed" "$expected" >&2
    exit 1
fi
unzip -q "$archive" -d "$check"
(cd "$check/$name" && sha256sum --quiet -c SHA256SUMS.txt)
grep -q "ravwc3.rav" "$check/$name/INSTALL.txt"
for address in $hostBots; do
    if ! grep -q "^    $address"$'\r'"\$" "$check/$name/INSTALL.txt"; then
        echo "INSTALL.txt does not name the built-in host bot $address" >&2
        exit 1
    fi
done
if $testOnly && ! head -n 3 "$check/$name/INSTALL.txt" | grep -q "^TEST ARCHIVE - NOT FOR PLAYERS"; then
    echo "the test archive's INSTALL.txt does not say at its top that it is one" >&2
    exit 1
fi
grep -q "^\[HostBots\]" "$check/$name/example/Reconnect.ini"
# What players open in Notepad: plain ASCII, every line ending in CRLF, no
# placeholder left for someone to fill in.
for text in INSTALL.txt example/Reconnect.ini; do
    file=$check/$name/$text
    if LC_ALL=C grep -nP '[^\t\r\x20-\x7E]' "$file" >&2; then
        echo "$text holds more than plain ASCII (the lines above)" >&2
        exit 1
    fi
    if LC_ALL=C grep -nv $'\r$' "$file" >&2 || [[ $(tail -c 2 "$file" | od -An -tx1 | tr -d ' ') != 0d0a ]]; then
        echo "$text has a line that does not end in CRLF" >&2
        exit 1
    fi
    if grep -nE '<[A-Za-z][^>]*>|TODO|FIXME|XXX' "$file" >&2; then
        echo "$text holds a placeholder (the lines above)" >&2
        exit 1
    fi
done
if ! grep -q "^Reconnect $version for Windows" "$check/$name/INSTALL.txt"; then
    echo "INSTALL.txt does not name the version $version" >&2
    exit 1
fi
resources=$(i686-w64-mingw32-windres -i "$check/$name/reconnect.dll" -O rc)
for value in "FileVersion\", \"$version" "ProductVersion\", \"$version" \
        "OriginalFilename\", \"reconnect.dll" "ProductName\", \"Reconnect" "FileDescription\""; do
    if ! grep -q "VALUE \"$value" <<<"$resources"; then
        echo "the DLL's version resource lacks $value" >&2
        exit 1
    fi
done
sections=$(i686-w64-mingw32-objdump -h "$check/$name/reconnect.dll")
if grep -q '\.debug_' <<<"$sections"; then
    echo "the DLL in the archive is not stripped" >&2
    exit 1
fi
cmake -DDLL="$check/$name/reconnect.dll" -DOBJDUMP=i686-w64-mingw32-objdump \
    -P cmake/CheckDllImports.cmake >/dev/null
echo "$archive ($(stat -c %s "$archive") bytes; DLL $(stat -c %s "$stage/reconnect.dll") bytes)"
