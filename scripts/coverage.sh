#!/usr/bin/env bash
# Runs the Linux tests on a build with gcc's coverage counters and prints,
# per file of src/, the share of lines and of branches that the tests ran,
# then the same per folder. For finding behaviour no test exercises; there is
# no figure to reach. Takes the build (about 10 minutes from nothing) and a
# run of the tests (about 10 minutes); installs gcovr if missing.
#   scripts/coverage.sh [ctest options]
#     e.g. scripts/coverage.sh -L core   only the core tests' coverage
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

scripts/setup.sh gcovr
scripts/build.sh linux-coverage
build=build/linux-coverage
find "$build" -name '*.gcda' -delete
status=0
ctest --test-dir "$build" -j "$(nproc)" "$@" >"$build/ctest.txt" 2>&1 || status=$?
tail -n 3 "$build/ctest.txt"

# Branches the compiler adds for exceptions and unreachable paths are left
# out: the code throws nothing.
gcovr --root . --filter 'src/' --exclude-throw-branches --exclude-unreachable-branches \
    --json-summary "$build/coverage.json" "$build" >/dev/null
python3 - "$build/coverage.json" <<'PY'
import collections, json, os, sys

files = json.load(open(sys.argv[1]))["files"]
folders = collections.defaultdict(lambda: [0, 0, 0, 0])

def share(covered, total):
    return f"{100.0 * covered / total:5.1f}% of {total:4d}" if total else "      -        "

print(f"{'file':55} {'lines':>15}   {'branches':>15}")
for entry in sorted(files, key=lambda e: e["filename"]):
    name = entry["filename"]
    row = (entry["line_covered"], entry["line_total"],
           entry["branch_covered"], entry["branch_total"])
    print(f"{name:55} {share(row[0], row[1])}   {share(row[2], row[3])}")
    parts = name.split("/")
    folder = "/".join(parts[:2])
    for key in (folder, "src"):
        for i, value in enumerate(row):
            folders[key][i] += value
print()
for folder in sorted(folders):
    row = folders[folder]
    print(f"{folder:55} {share(row[0], row[1])}   {share(row[2], row[3])}")
PY
exit "$status"
