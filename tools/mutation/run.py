#!/usr/bin/python3
"""Runs seeded mutants of the relay through the simulator, then the core tests.

Each mutant is built in a scratch copy of the tree (build/mutation/tree, one
optimised sanitizer-free build over the simulated socket back end in
build/mutation/build), and judged:
  killed by the simulator   relay-sim found a violation, crashed or stopped
                            making progress on one of the seeds
  caught elsewhere only     relay-sim passed every seed, the core tests fail
  likely equivalent         everything passed and every seed's trace (what
                            the peers received, the log, the world's events)
                            is identical to the unmutated relay's
  survived                  everything passed, and some trace differs: a
                            change of behaviour that nothing noticed
  survived, never reached   everything passed, traces identical, and the
                            simulator never runs the changed line (by the
                            counters of the last scripts/sim-coverage.sh run):
                            a gap of the simulator, not an equivalent mutant
  unreached by design       relay-sim passed, and the simulator never runs the
                            changed line, in a region tests/sim/unreached.txt
                            calls unreachable by design; out of the score
                            (the other tests are not asked)
  did not compile           left out of the score
Run by scripts/mutation.sh; see its --help.
"""
import argparse
import hashlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mutants as generator  # noqa: E402

DEFAULT_FILES = ["src/core/CGameRelay.cpp", "src/core/CGameRelayRemote.cpp",
                 "src/core/CGameRelayLocal.cpp"]
SEED_LINE = re.compile(r"^seed (\d+): .* trace ([0-9a-f]{16})$")
PROCESS_ADDRESS = re.compile(r"127\.91\.\d+\.\d+")


def log(text):
    print(text, flush=True)


def run_watched(command, stall_seconds, cwd=None):
    """Runs command in a process group of its own; ends the whole group when
    it prints nothing for stall_seconds, and whatever of it is left once it
    has ended: a mutant that loops without a word, in a child the command
    started (a death test, relay-sim in its pid namespace), would otherwise
    run on and fill the disk with its log. Each run gets a temporary folder
    of its own, removed after it.
    Returns (exit status or None when it stalled, output lines)."""
    scratch = tempfile.mkdtemp(prefix="mutation-run-")
    environment = dict(os.environ, TMPDIR=scratch)
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, env=environment,
                               stderr=subprocess.STDOUT, text=True, bufsize=1,
                               start_new_session=True)
    lines = []
    stalled = False
    while True:
        ready, _, _ = select.select([process.stdout], [], [], stall_seconds)
        if not ready:
            stalled = True
            break
        line = process.stdout.readline()
        if not line:
            break
        lines.append(line.rstrip("\n"))
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.stdout.close()
    status = process.wait()
    shutil.rmtree(scratch, ignore_errors=True)
    return (None if stalled else status), lines


def sync_tree(root, tree):
    """Copies the work tree (not its builds) into tree, only what changed, so
    the scratch build stays incremental."""
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        if relative == ".":
            subfolders[:] = [name for name in subfolders
                             if name not in ("build", ".git", "dist")]
        target = os.path.join(tree, relative)
        os.makedirs(target, exist_ok=True)
        for name in files:
            source, copy = os.path.join(folder, name), os.path.join(target, name)
            if os.path.exists(copy):
                with open(source, "rb") as a, open(copy, "rb") as b:
                    if a.read() == b.read():
                        continue
            shutil.copy2(source, copy)


def build(build_dir, targets):
    result = subprocess.run(["cmake", "--build", build_dir] +
                            [arg for target in targets for arg in ("--target", target)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode == 0, result.stdout


def isolated_pid():
    """Whether relay-sim can run as the only process of its own pid
    namespace (as root): its pid is then always the same, and so is every
    byte of its traces, the host bot's address, made from the pid, included."""
    try:
        return subprocess.run(["unshare", "--pid", "--fork", "true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def simulate(program, options):
    """Runs the seeds; returns the status, the output and each seed's trace.
    In a pid namespace of its own the trace is relay-sim's hash of everything
    the peers received, the log and the world's events. Otherwise it is a
    digest of the printed trace (no received bytes), with the host bot's
    address, which comes from the process id, left out."""
    command = [program, "--backend", options.backend, "--verbose",
               "--seeds", str(options.seeds), "--first", str(options.first)]
    if options.isolated:
        command = ["unshare", "--pid", "--fork", "--kill-child"] + command
    else:
        command.append("--trace")
    status, lines = run_watched(command, options.stall)
    traces = {}
    digest = hashlib.sha1()
    plan_follows = False
    for line in lines:
        match = SEED_LINE.match(line)
        if match:
            traces[match.group(1)] = match.group(2) if options.isolated else digest.hexdigest()
            digest = hashlib.sha1()
            plan_follows = True
        elif plan_follows:
            plan_follows = False
        else:
            digest.update(PROCESS_ADDRESS.sub("127.91.*", line).encode() + b"\n")
    return status, lines, traces


def core_tests(program, options):
    """Runs the core tests; a line per test, so a stalled test shows at once."""
    status, lines = run_watched([program], options.stall)
    failed = [line for line in lines if line.startswith("[  FAILED  ]")]
    if status is None:
        running = [line for line in lines if line.startswith("[ RUN      ]")]
        failed.insert(0, "[  FAILED  ] " + (running[-1][13:] if running else "(start)") +
                      " stopped making progress")
    return status, failed


def verdict_of(mutant, options, paths, baseline):
    ok, output = build(paths["build"], ["relay-sim"])
    if not ok:
        errors = [line for line in output.splitlines() if "error:" in line]
        return "did not compile", (errors[0] if errors else "build failed")[:160]
    status, lines, traces = simulate(paths["relay-sim"], options)
    if status is None:
        return "killed by simulator", f"no progress for {options.stall} s"
    if status != 0:
        violation = next((line for line in lines if line.startswith("VIOLATION")), None)
        if violation is None:
            return "killed by simulator", f"relay-sim ended with status {status}"
        seed = next((line.strip() for line in lines if line.strip().startswith("seed:")), "")
        return "killed by simulator", f"{violation[10:100]} ({seed})"
    # A line no simulated run can or should reach is out of the simulator's
    # score, whatever the other tests say of it.
    reach = paths["reach"].get(mutant["file"], {})
    if reach.get(mutant["line"]) == 0:
        reason = paths["reasons"](mutant["file"], mutant["line"])
        if reason.startswith("design:"):
            return "unreached by design", reason[8:]
    ok, output = build(paths["build"], ["core_tests"])
    if not ok:
        return "did not compile", "core_tests failed to build"
    status, failed = core_tests(paths["core_tests"], options)
    if status != 0:
        first = failed[0][13:].split(" ")[0] if failed else f"status {status}"
        how = "stopped making progress" if status is None else f"{len(failed)} failed"
        return "caught elsewhere only", f"core tests: {first} ({how})"
    differing = [seed for seed, trace in baseline.items() if traces.get(seed) != trace]
    if not differing:
        if reach.get(mutant["line"]) == 0:
            reason = paths["reasons"](mutant["file"], mutant["line"])
            return "survived, never reached", reason or "the simulator never runs this line"
        return "likely equivalent", f"identical traces over {len(baseline)} seeds"
    return "survived", (f"traces differ on {len(differing)} of {len(baseline)} seeds, "
                        f"first seed {min(differing, key=int)}")


def apply(tree, mutant, originals):
    """Writes the mutant; puts back any other file an earlier mutant changed
    (only those: a rewrite would make the build recompile them)."""
    for name, text in originals.items():
        path = os.path.join(tree, name)
        if name == mutant["file"]:
            continue
        with open(path, "rb") as current:
            if current.read() == text:
                continue
        with open(path, "wb") as restored:
            restored.write(text)
    text = originals[mutant["file"]]
    start, end = mutant["start"], mutant["end"]
    with open(os.path.join(tree, mutant["file"]), "wb") as mutated:
        mutated.write(text[:start] + mutant["after"].encode() + text[end:])


def place(mutant, root):
    """A planted fault names its change by text (the "before" must occur once
    in the file); found here, it is a mutant like the generator's."""
    if "start" in mutant:
        return mutant
    with open(os.path.join(root, mutant["file"]), "rb") as source:
        text = source.read()
    before = mutant["before"].encode()
    start = text.find(before)
    if start < 0 or text.find(before, start + 1) >= 0:
        sys.exit(f"mutation: the planted fault \"{mutant['name']}\" does not occur exactly "
                 f"once in {mutant['file']}")
    return dict(mutant, start=start, end=start + len(before),
                line=text.count(b"\n", 0, start) + 1,
                operator=mutant.get("operator", "planted"))


def restore(tree, originals):
    for name, text in originals.items():
        with open(os.path.join(tree, name), "wb") as restored:
            restored.write(text)


def short(text, width):
    text = " ".join(text.split())
    return text if len(text) <= width else text[:width - 1] + "…"


def report(results, options):
    log("")
    log(f"{'#':>3}  {'where':28} {'operator':18} {'before → after':40} verdict")
    for result in results:
        mutant = result["mutant"]
        where = f"{os.path.basename(mutant['file'])}:{mutant['line']}"
        change = f"{short(mutant['before'], 18)} → {short(mutant['after'], 18)}"
        log(f"{mutant['id']:>3}  {where:28} {mutant['operator']:18} {change:40} "
            f"{result['verdict']}: {result['detail']}"
            + (f"  [{mutant['name']}]" if "name" in mutant else ""))
    counts = {}
    for result in results:
        counts[result["verdict"]] = counts.get(result["verdict"], 0) + 1
    compiled = len(results) - counts.get("did not compile", 0)
    killed = counts.get("killed by simulator", 0)
    elsewhere = counts.get("caught elsewhere only", 0)
    equivalent = counts.get("likely equivalent", 0)
    design = counts.get("unreached by design", 0)
    unreached = counts.get("survived, never reached", 0)
    survived = counts.get("survived", 0) + unreached
    judged = compiled - equivalent - design
    log("")
    log(f"mutants {len(results)}, compiled {compiled}, killed by the simulator {killed}, "
        f"caught elsewhere only {elsewhere}, likely equivalent (identical traces) "
        f"{equivalent}, unreached by design {design}, surviving {survived} "
        f"({unreached} of them never reached)")
    if judged:
        log(f"simulator score: {killed} of {judged} non-equivalent = "
            f"{100.0 * killed / judged:.0f} %  ({options.seeds} seeds from {options.first}, "
            f"{options.backend} back end)")
    missed = [r for r in results
              if r["verdict"] in ("survived", "survived, never reached", "caught elsewhere only")]
    if missed:
        log("")
        log("not killed by the simulator:")
        for result in missed:
            mutant = result["mutant"]
            log(f"  {mutant['file']}:{mutant['line']} {mutant['operator']}: "
                f"{short(mutant['before'], 60)} → {short(mutant['after'], 40) or '(nothing)'}"
                f"  [{result['verdict']}]" + (f" {mutant['name']}" if "name" in mutant else ""))


def load_reach(path):
    """Per file, per line, how often the simulator ran it (gcovr's JSON)."""
    reach = {}
    if not os.path.exists(path):
        return reach
    with open(path) as report:
        for entry in json.load(report)["files"]:
            reach[entry["file"]] = {line["line_number"]: line["count"]
                                    for line in entry["lines"]
                                    if not line.get("gcovr/noncode")}
    return reach


def load_reasons(path):
    """The explained unreached regions: a function of file and line."""
    regions = []
    if os.path.exists(path):
        with open(path) as listing:
            for line in listing:
                if not line.strip() or line.startswith("#"):
                    continue
                where, _, reason = line.strip().partition(" ")
                name, _, lines = where.rpartition(":")
                first, _, last = lines.partition("-")
                regions.append((name, int(first), int(last or first), reason.strip()))

    def reason_of(name, number):
        for region_name, first, last, reason in regions:
            if region_name == name and first <= number <= last:
                return reason
        return ""
    return reason_of


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=80)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seeds", type=int, default=400)
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--stall", type=int, default=120)
    parser.add_argument("--files", nargs="+", default=DEFAULT_FILES)
    parser.add_argument("--only", type=int, nargs="+", default=[])
    parser.add_argument("--results", default="")
    parser.add_argument("--coverage", default="")
    parser.add_argument("--mutants", default="")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--backend", choices=("sim", "loopback"), default="sim")
    parser.add_argument("--scratch", default="")
    options = parser.parse_args()

    root = os.path.abspath(os.path.join(HERE, "..", ".."))
    scratch = options.scratch or os.path.join(
        root, "build", "mutation" if options.backend == "sim" else "mutation-" + options.backend)
    paths = {}
    results_path = options.results or os.path.join(scratch, "results.jsonl")
    coverage = options.coverage or os.path.join(root, "build", "sim-coverage.json")
    paths["reach"] = load_reach(coverage)
    paths["reasons"] = load_reasons(os.path.join(root, "tests", "sim", "unreached.txt"))
    if not paths["reach"]:
        log(f"mutation: no counters in {coverage} (scripts/sim-coverage.sh makes them): "
            "a mutant of a line the simulator never runs counts as likely equivalent")

    every = []
    for name in options.files:
        every.extend(generator.mutants_of(os.path.join(root, name), root))
    chosen = generator.sample(every, options.count, options.seed)
    if options.mutants:
        with open(options.mutants) as listing:
            chosen = [json.loads(line) for line in listing if line.strip()]
        chosen = [place(entry.get("mutant", entry), root) for entry in chosen]
        for number, mutant in enumerate(chosen, 1):
            mutant.setdefault("id", number)
    if options.only:
        chosen = [mutant for mutant in chosen if mutant["id"] in options.only]
    options.isolated = isolated_pid()
    log(f"mutation: traces compared {'whole (own pid namespace)' if options.isolated else 'as printed'}")
    log(f"mutation: {len(every)} mutants in {', '.join(options.files)}; {len(chosen)} chosen "
        f"(sample seed {options.seed}); {options.seeds} simulator seeds from {options.first}")

    jobs = max(1, options.jobs)
    workers = []
    for job in range(jobs):
        # Each job builds in a tree of its own, so that mutants of one file
        # never meet in one build.
        folder = scratch if job == 0 else os.path.join(scratch, f"job{job}")
        worker = dict(paths, tree=os.path.join(folder, "tree"), build=os.path.join(folder, "build"))
        worker["relay-sim"] = os.path.join(worker["build"], "tests", "sim", "relay-sim")
        worker["core_tests"] = os.path.join(worker["build"], "tests", "core_tests")
        workers.append(worker)
    started = time.time()
    originals = {}
    changed = sorted(set(options.files) | {mutant["file"] for mutant in chosen})
    for worker in workers:
        sync_tree(root, worker["tree"])
        for name in changed:
            with open(os.path.join(worker["tree"], name), "rb") as source:
                originals[name] = source.read()
        subprocess.run(["cmake", "-S", worker["tree"], "-B", worker["build"], "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release",
                        "-DRECONNECT_PLATFORM=" + ("sim" if options.backend == "sim" else "posix")],
                       check=True, stdout=subprocess.DEVNULL)
        ok, output = build(worker["build"], ["relay-sim", "core_tests"])
        if not ok:
            log(output[-3000:])
            sys.exit("mutation: the unmutated tree does not build")
    status, lines, baseline = simulate(workers[0]["relay-sim"], options)
    if status != 0 or len(baseline) != options.seeds:
        log("\n".join(lines[-20:]))
        sys.exit("mutation: the simulator fails on the unmutated relay")
    status, failed = core_tests(workers[0]["core_tests"], options)
    if status != 0:
        sys.exit(f"mutation: the core tests fail on the unmutated relay: {failed[:3]}")
    log(f"mutation: unmutated relay built and passing in {jobs} scratch "
        f"{'trees' if jobs > 1 else 'tree'} ({time.time() - started:.0f} s)")

    results = []
    pending = list(chosen)
    lock = threading.Lock()
    with open(results_path, "w") as record:
        def work(worker):
            while True:
                with lock:
                    if not pending:
                        break
                    mutant = pending.pop(0)
                began = time.time()
                apply(worker["tree"], mutant, originals)
                verdict, detail = verdict_of(mutant, options, worker, baseline)
                result = {"mutant": mutant, "verdict": verdict, "detail": detail}
                with lock:
                    results.append(result)
                    record.write(json.dumps(result) + "\n")
                    record.flush()
                    log(f"[{len(results)}/{len(chosen)}] {mutant['file']}:{mutant['line']} "
                        f"{mutant['operator']}: {short(mutant['before'], 40)} → "
                        f"{short(mutant['after'], 30)}: {verdict} ({detail}) "
                        f"[{time.time() - began:.0f} s]")
            restore(worker["tree"], originals)

        threads = [threading.Thread(target=work, args=(worker,)) for worker in workers]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    results.sort(key=lambda result: result["mutant"]["id"])
    report(results, options)

if __name__ == "__main__":
    main()
