#!/usr/bin/env bash
# What the relay simulator alone reaches of src/core and src/protocol: builds
# relay-sim with gcc's coverage counters, runs it over seeds on each back end
# asked for, and prints per file the share of lines and branches reached, then
# every unreached region (file:first-last, and lines with a branch never
# taken), each with its one-line reason from tests/sim/unreached.txt, or
# "unexplained". Takes about 5 minutes per back end to build from nothing,
# then about a minute per 1,000 seeds on the sim back end (loopback is slower).
#   scripts/sim-coverage.sh [--backend sim|loopback|both] [--seeds N] [--first X]
#                           [--branches] [--strict] [--no-run]
#     --backend   which builds run (default sim; loopback is build/linux-coverage)
#     --seeds     seeds per back end (default 2000), from --first (default 1)
#     --branches  list the lines with a branch never taken too
#     --strict    exit 1 when a region is unexplained or an explanation stale
#     --no-run    report on the counters of the last run, without building or
#                 running (seconds)
set -euo pipefail
source "$(dirname "$0")/lib/help.sh"
cd "$(dirname "$0")/.."

backend=sim
seeds=2000
first=1
branches=false
strict=false
run=true
while [[ $# -gt 0 ]]; do
    case "$1" in
        --backend) backend=$2; shift ;;
        --seeds) seeds=$2; shift ;;
        --first) first=$2; shift ;;
        --branches) branches=true ;;
        --strict) strict=true ;;
        --no-run) run=false ;;
        *) echo "usage: scripts/sim-coverage.sh [--backend sim|loopback|both] [--seeds N]" \
                "[--first X] [--branches] [--strict] [--no-run]; see --help" >&2; exit 2 ;;
    esac
    shift
done
case "$backend" in
    sim) flavours=(linux-sim-coverage) ;;
    loopback) flavours=(linux-coverage) ;;
    both) flavours=(linux-sim-coverage linux-coverage) ;;
    *) echo "sim-coverage.sh: unknown back end $backend" >&2; exit 2 ;;
esac

$run && scripts/setup.sh gcovr
builds=()
for flavour in "${flavours[@]}"; do
    build=build/$flavour
    builds+=("$build")
    $run || continue
    scripts/build.sh "$flavour" --target relay-sim >/dev/null
    find "$build" -name '*.gcda' -delete
    # Violations are the simulator's business; here only what ran counts.
    "$build/tests/sim/relay-sim" --seeds "$seeds" --first "$first" | tail -n 1 || true
done

report=build/sim-coverage.json
# As scripts/coverage.sh: the branches the compiler adds for exceptions and
# unreachable paths are left out.
gcovr --root . --filter 'src/core/' --filter 'src/protocol/' --exclude-throw-branches \
    --exclude-unreachable-branches --json "$report" "${builds[@]}" >/dev/null
/usr/bin/python3 - "$report" tests/sim/unreached.txt "$branches" "$strict" <<'PY'
import json, os, sys

report, listing, show_branches, strict = sys.argv[1], sys.argv[2], sys.argv[3] == "true", sys.argv[4] == "true"
files = json.load(open(report))["files"]

reasons = {}
if os.path.exists(listing):
    for line in open(listing):
        line = line.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        where, _, reason = line.partition(" ")
        reasons[where] = reason.strip()

def share(covered, total):
    return f"{100.0 * covered / total:5.1f}% of {total:4d}" if total else "      -        "

totals = {}
regions = []
partial = []
print(f"{'file':45} {'lines':>15}   {'branches':>15}")
for entry in sorted(files, key=lambda e: e["file"]):
    name = entry["file"]
    lines = [l for l in entry["lines"] if not l.get("gcovr/noncode")]
    covered = sum(1 for l in lines if l["count"] > 0)
    branches = [b for l in lines for b in l["branches"]]
    taken = sum(1 for b in branches if b["count"] > 0)
    print(f"{name:45} {share(covered, len(lines))}   {share(taken, len(branches))}")
    folder = "/".join(name.split("/")[:2])
    row = totals.setdefault(folder, [0, 0, 0, 0])
    for i, value in enumerate((covered, len(lines), taken, len(branches))):
        row[i] += value
    # Consecutive unreached lines, with only lines without code between them,
    # make one region.
    start = end = None
    for l in sorted(lines, key=lambda l: l["line_number"]):
        number = l["line_number"]
        if l["count"] == 0:
            if start is None:
                start = number
            end = number
            continue
        if start is not None:
            regions.append((name, start, end))
            start = None
        if any(b["count"] == 0 for b in l["branches"]):
            partial.append((name, number, sum(1 for b in l["branches"] if b["count"] == 0),
                            len(l["branches"])))
    if start is not None:
        regions.append((name, start, end))
print()
for folder, row in sorted(totals.items()):
    print(f"{folder:45} {share(row[0], row[1])}   {share(row[2], row[3])}")

unexplained = 0
used = set()
print()
print(f"unreached regions ({len(regions)}), with their reasons from {listing}:")
for name, start, end in regions:
    where = f"{name}:{start}" if start == end else f"{name}:{start}-{end}"
    reason = reasons.get(where)
    if reason is None:
        unexplained += 1
        reason = "unexplained"
    used.add(where)
    print(f"  {where:45} {reason}")
if show_branches:
    print()
    print(f"lines with a branch never taken ({len(partial)}):")
    for name, number, missed, total in partial:
        where = f"{name}:{number}"
        used.add(where)
        print(f"  {where:45} {missed} of {total} branches  {reasons.get(where, '')}")
stale = sorted(set(reasons) - used) if show_branches else sorted(
    w for w in reasons if w not in used and not any(w == f"{n}:{l}" for n, l, _, _ in partial))
for where in stale:
    print(f"  stale: {where} is reached now or moved; its line in {listing} must go")
given = [reasons.get(f"{n}:{a}" if a == b else f"{n}:{a}-{b}", "") for n, a, b in regions]
gaps = sum(1 for reason in given if reason.startswith("gap:"))
design = sum(1 for reason in given if reason.startswith("design:"))
print(f"\n{len(regions)} unreached regions: {design} by design, {gaps} gaps of the simulator, "
      f"{unexplained} unexplained; {len(stale)} stale explanations")
sys.exit(1 if strict and (unexplained or stale) else 0)
PY
