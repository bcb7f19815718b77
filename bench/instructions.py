#!/usr/bin/env python3
"""Instructions per element of each hot operation: the library's call against
its hand loop (bench/HandLoops.h), counted by callgrind, and their ratio.

Counts are deterministic where times are not: the same build on the same data
counts the same instructions on every run. The benchmark program's instruction
mode (navigator_bench --kov_instructions) runs each form once outside the
count, then two batches of enough runs for about 1e5 elements inside it, the
two forms taking turns, one callgrind dump per batch; a form's count is its
lower batch. Setting the workload up runs uninstrumented.

    bench/instructions.py [--binary build/bench/bench/navigator_bench]
                          [--sizes 1000,10000,100000] [--json out.json]
                          [--breakdown REGEX] [--check BOUND]
                          [--fixture build/bench/bench/fixture_bench [--copies 100]]
                          [--kit build/bench/bench/testkit_bench [--kit-options ...]]
                          [--bounds bench/instruction_bounds.json]

--breakdown also prints, for the operations whose name matches REGEX, where
each form's instructions go: the functions with the most instructions of
their own, per element.

--check BOUND fails (exit 1) when the library / hand-loop ratio of any
operation of CHECKED goes above BOUND at any size, or when one of them was
not counted. Counts do not move with the machine's load, so this guards
against the library's own work growing; it times nothing. The operations it
covers are those whose one call handles all n elements, as their hand loops
do: both forms then make the same platform calls from the same call
structure, and what the library adds is its own work. The identity queries
(ClassName, ClassId, MetaObject, IsA, GetMetaObject, IsAKindOf) are one
library call per element, and their hand loops make the platform's part of
n queries inside one call: their ratio counts the library's call and return
for every query, and is printed as a figure, not checked.

--fixture counts what one test costs as GoogleTest's runner runs it, for
three kinds side by side (bench/fixture_bench.cpp): a plain TEST, a gMock
test with one expectation, and an empty StandInTest. Each kind runs under
callgrind with 0, C and 2C copies (--copies C): its figure per test is
(total with 2C - total with C) / C, what every further test adds, with the
program's start and the first test's one-time work left out; (total with C -
total with 0) / C, which keeps them, is printed beside it.

--kit counts the test kit's own costs (bench/testkit_bench.cpp): the
failure-point sweep of Locate, one-shot and with its persistent runs, in
instructions per run, and the journal, in instructions per recorded call
(journal on minus journal off, over the calls it recorded).

--bounds FILE checks the figures counted against the bounds of FILE (exit 1
past one, or when a bounded figure was not counted); each bound also names
the goal it is on the way to, and the check says which goals are reached.
With --bounds and no --binary, the navigator's operations are counted only
when FILE bounds them.
"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BINARY = os.path.join(HERE, "..", "build", "bench", "bench", "navigator_bench")
CHECKED = ("LocateComponents", "LocateIds", "LocateHandles", "LocateAttrReads", "GetLockStatus",
           "BuildQELNavMask", "GetAttrReadAccess", "GetSelectedComponents")
LABEL = re.compile(r"op=(\S+) form=(\S+) n=(\d+) runs=(\d+) elements=(\d+) batch=(\d+)")


def parse_dump(path):
    """(label fields, instructions) of one callgrind dump, or None."""
    label = None
    total = None
    summary = None
    with open(path, encoding="utf-8", errors="replace") as dump:
        for line in dump:
            if line.startswith("desc: Trigger:"):
                match = LABEL.search(line)
                if match:
                    label = match.groups()
            elif line.startswith("totals:"):
                total = int(line.split()[1])
            elif line.startswith("summary:"):
                summary = int(line.split()[1])
    if label is None:
        return None
    count = total if total is not None else summary
    return label, count or 0


def breakdown(path, per, top=12):
    """The functions of one dump with the most instructions of their own, per element."""
    if shutil.which("callgrind_annotate") is None:
        return ["(callgrind_annotate is not installed)"]
    run = subprocess.run(["callgrind_annotate", "--inclusive=no", path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, check=False)
    lines = []
    for line in run.stdout.splitlines():
        match = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*)$", line)
        if not match or "PROGRAM TOTALS" in line:
            continue
        function = match.group(2).split(" [")[0]
        # "file:function", the file "???" when unknown: the file goes.
        head, _, rest = function.partition(":")
        if rest and not rest.startswith(":") and "(" not in head:
            function = rest
        lines.append("%10.1f  %s" % (int(match.group(1).replace(",", "")) / per, function[:110]))
        if len(lines) == top:
            break
    return lines


def count(binary, sizes, breakdown_pattern=None):
    """{op: {n: {form: instructions per element}}}."""
    results = {}
    with tempfile.TemporaryDirectory(prefix="kov-callgrind-") as work:
        out = os.path.join(work, "callgrind.out")
        # Dumps are numbered in the order they were made: the operations' order.
        paths, _ = callgrind([binary, "--kov_instructions", "--kov_sizes=" + ",".join(str(n) for n in sizes)],
                             out, False)
        for path in paths:
            parsed = parse_dump(path)
            if parsed is None:
                continue
            (op, form, n, runs, elements, batch), instructions = parsed
            per_element = instructions / (int(runs) * max(1, int(elements)))
            forms = results.setdefault(op, {}).setdefault(int(n), {})
            # The lower of the two batches: the allocator's share can only add.
            forms[form] = min(per_element, forms.get(form, per_element))
            if breakdown_pattern and re.search(breakdown_pattern, op) and batch == "2":
                print("== %s, %s, n=%s: %.1f instructions per element" % (op, form, n, per_element))
                for line in breakdown(path, int(runs) * max(1, int(elements))):
                    print(line)
    return results


def print_table(results):
    print("%-24s %9s %14s %14s %8s" % ("operation", "n", "library ins/el", "hand ins/el", "ratio"))
    for op in results:
        for n in sorted(results[op]):
            forms = results[op][n]
            if "floor" in forms:
                print("%-24s %9d %14.1f %14s %8s" % (op, n, forms["floor"], "", ""))
                continue
            library = forms.get("library")
            hand = forms.get("hand")
            ratio = library / hand if library is not None and hand else float("nan")
            print("%-24s %9d %14.1f %14.1f %8.4f" % (op, n, library or 0, hand or 0, ratio))


def check(results, bound):
    """The checked operations whose ratio is above bound, or that were not counted."""
    problems = []
    for op in CHECKED:
        if op not in results:
            problems.append("%s was not counted" % op)
            continue
        for n in sorted(results[op]):
            forms = results[op][n]
            library = forms.get("library")
            hand = forms.get("hand")
            if library is None or not hand:
                problems.append("%s at n=%d: a form was not counted" % (op, n))
            elif library / hand > bound:
                problems.append("%s at n=%d: library %.1f / hand loop %.1f instructions per element = %.4f, above %.2f"
                                % (op, n, library, hand, library / hand, bound))
    return problems


# ---- The test kit's figures ----------------------------------------------

KIT_LABEL = re.compile(r"kit=(\S+) (.*)$")


def callgrind(command, out, instrumented_at_start):
    """Runs command under callgrind; answers the dumps' paths in order, and what it printed."""
    if shutil.which("valgrind") is None:
        sys.exit("instructions.py: valgrind is not installed (apt-get install valgrind)")
    options = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out]
    if not instrumented_at_start:
        options += ["--instr-atstart=no", "--collect-atstart=no"]
    run = subprocess.run(options + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         check=False)
    if run.returncode != 0:
        sys.stderr.write(run.stdout[-4000:])
        sys.stderr.write(run.stderr[-4000:])
        sys.exit("instructions.py: the instruction run of %s failed" % " ".join(command))

    def dump_number(path):
        suffix = path.rsplit(".", 1)[-1]
        return int(suffix) if suffix.isdigit() else -1
    return sorted(glob.glob(out + "*"), key=dump_number), run.stdout


def total_of(path):
    """The instructions of one callgrind output file, and its trigger's text."""
    total = None
    summary = None
    trigger = ""
    with open(path, encoding="utf-8", errors="replace") as dump:
        for line in dump:
            if line.startswith("desc: Trigger:"):
                trigger = line.strip()
            elif line.startswith("totals:"):
                total = int(line.split()[1])
            elif line.startswith("summary:"):
                summary = int(line.split()[1])
    return (total if total is not None else summary) or 0, trigger


FIXTURE_KINDS = ("plain", "gmock", "standin")


def count_fixture(binary, copies):
    """{kind: {"per_test": ..., "with_first": ...}} in instructions."""
    figures = {}
    with tempfile.TemporaryDirectory(prefix="kov-callgrind-") as work:
        for kind in FIXTURE_KINDS:
            totals = []
            for n in (0, copies, 2 * copies):
                out = os.path.join(work, "%s.%d" % (kind, n))
                paths, _ = callgrind([binary, "--kov_kind=" + kind, "--kov_copies=%d" % n], out, True)
                totals.append(sum(total_of(path)[0] for path in paths))
            figures[kind] = {"per_test": (totals[2] - totals[1]) / copies,
                             "with_first": (totals[1] - totals[0]) / copies}
    return figures


def parse_fields(text):
    return dict(field.split("=", 1) for field in text.split())


def count_kit(binary, options):
    """{"sweep": {(calls, persistent, kinds): {...}}, "journal": {elements: {state: {...}}}}."""
    sweeps = {}
    journal = {}
    with tempfile.TemporaryDirectory(prefix="kov-callgrind-") as work:
        out = os.path.join(work, "callgrind.out")
        paths, _ = callgrind([binary, "--kov_instructions"] + options, out, False)
        for path in paths:
            instructions, trigger = total_of(path)
            match = KIT_LABEL.search(trigger)
            if not match:
                continue
            fields = parse_fields(match.group(2))
            if match.group(1) == "sweep":
                counted = int(fields["counted"])
                key = (int(fields["calls"]), fields["persistent"] == "1", fields.get("kinds", "all"),
                       fields.get("setup", "each"))
                sweeps[key] = {"runs": int(fields["runs"]), "counted": counted,
                               "per_run": instructions / counted if counted else float("nan")}
            elif match.group(1) == "journal":
                journal.setdefault(int(fields["elements"]), {})[fields["state"]] = {
                    "instructions": instructions, "runs": int(fields["runs"]), "calls": int(fields["calls"])}
    return {"sweep": sweeps, "journal": journal}


def per_recorded_call(states, on, off):
    """Instructions per recorded call: on minus off, over the calls recorded."""
    if on not in states or off not in states:
        return None
    recorded = states[on]["runs"] * states[on]["calls"]
    if recorded == 0:
        return None
    return (states[on]["instructions"] - states[off]["instructions"]) / recorded


def kit_figures(kit):
    """The kit's figures by name, as the bounds name them."""
    figures = {}
    for (calls, persistent, kinds, setup), sweep in kit["sweep"].items():
        name = "sweep_run_%d_%s_%s" % (calls, "persistent" if persistent else "one_shot", kinds)
        if setup == "once":
            name += "_setup_once"
        figures[name] = sweep["per_run"]
    for elements, states in kit["journal"].items():
        recorded = per_recorded_call(states, "on", "off")
        if recorded is not None:
            figures["journal_recorded_call_%d" % elements] = recorded
        tracked = per_recorded_call(states, "tracked+on", "tracked")
        if tracked is not None:
            figures["journal_recorded_call_tracked_%d" % elements] = tracked
    return figures


def print_kit(kit, figures):
    for (calls, persistent, kinds, setup), sweep in sorted(kit["sweep"].items()):
        print("sweep of Locate, %5d calls, %-10s kinds=%-3s setUp %-4s %6d runs, %9.0f instructions per run "
              "(%d runs counted)"
              % (calls, "persistent" if persistent else "one-shot", kinds, setup, sweep["runs"], sweep["per_run"],
                 sweep["counted"]))
    for elements in sorted(kit["journal"]):
        recorded = figures.get("journal_recorded_call_%d" % elements)
        tracked = figures.get("journal_recorded_call_tracked_%d" % elements)
        print("journal, Locate on %d components: %s instructions per recorded call, %s while tracked"
              % (elements, "%.1f" % recorded if recorded is not None else "?",
                 "%.1f" % tracked if tracked is not None else "?"))


def print_fixture(fixture):
    print("%-10s %16s %24s" % ("test", "instructions", "with the first test's"))
    for kind in FIXTURE_KINDS:
        if kind in fixture:
            print("%-10s %16.0f %24.0f" % (kind, fixture[kind]["per_test"], fixture[kind]["with_first"]))
    if "standin" in fixture and fixture.get("gmock", {}).get("per_test"):
        print("empty StandInTest / gMock test: %.3f" % (fixture["standin"]["per_test"] / fixture["gmock"]["per_test"]))


# ---- Bounds ------------------------------------------------------------------


def named_figures(results, fixture, kit):
    """Every counted figure by the name a bounds file gives it."""
    figures = {}
    for op in results or {}:
        for n, forms in results[op].items():
            if "library" in forms:
                figures["%s_library_%d" % (op, n)] = forms["library"]
            if forms.get("library") is not None and forms.get("hand"):
                figures["%s_ratio_%d" % (op, n)] = forms["library"] / forms["hand"]
    if fixture:
        for kind, figure in fixture.items():
            figures["test_%s" % kind] = figure["per_test"]
        if fixture.get("gmock", {}).get("per_test"):
            figures["standin_over_gmock"] = fixture["standin"]["per_test"] / fixture["gmock"]["per_test"]
    if kit:
        figures.update(kit_figures(kit))
    return figures


def program_of(group):
    """The program whose figures a group of bounds holds: navigator, fixture or kit."""
    return group.split("_", 1)[0]


def check_bounds(figures, bounds, groups, counted):
    """(problems, goals): bounds passed or a bounded figure missing, and each goal's state.

    bounds maps a figure's name to {"group": G, "bound": B, "goal": g}: the
    figure must be at most B; the goal g is printed as reached or not. The
    bounds of the groups named are checked, the others left alone. A bounded
    figure that was not counted, its program not given or its label missing,
    is a problem: a bound that is never compared cannot fail.
    """
    problems = []
    goals = []
    for name, entry in sorted(bounds.items()):
        if entry["group"] not in groups:
            continue
        if program_of(entry["group"]) not in counted:
            problems.append("%s was not counted: give the %s program" % (name, program_of(entry["group"])))
            continue
        figure = figures.get(name)
        if figure is None:
            problems.append("%s was not counted" % name)
            continue
        # Nothing counted reads as 0 instructions, which any bound passes.
        if figure != figure or figure <= 0:
            problems.append("%s = %.4g: nothing was counted" % (name, figure))
            continue
        if figure > entry["bound"]:
            problems.append("%s = %.4g, above its bound %.4g" % (name, figure, entry["bound"]))
        goal = entry.get("goal")
        if goal is not None:
            goals.append("%-44s %12.4g  bound %-10.4g goal %-10.4g %s" % (
                name, figure, entry["bound"], goal, "reached" if figure <= goal else "NOT REACHED YET"))
    return problems, goals


def load_bounds(path):
    """(bounds by figure, settings by group): a bounds file holds both, so
    that the figures a group bounds are the ones its settings count."""
    with open(path, encoding="utf-8") as source:
        data = json.load(source)
    settings = data.get("_settings", {})
    return {name: entry for name, entry in data.items() if not name.startswith("_")}, settings


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", help="navigator_bench (default: %s)" % DEFAULT_BINARY)
    parser.add_argument("--sizes", help="navigator_bench's sizes (default: 1000,10000,100000, or the bounds file's)")
    parser.add_argument("--json", help="also write the counts here")
    parser.add_argument("--breakdown", metavar="REGEX", help="where the instructions of these operations go")
    parser.add_argument("--check", metavar="BOUND", type=float,
                        help="fail when a checked operation's ratio is above BOUND")
    parser.add_argument("--fixture", metavar="BINARY", help="count fixture_bench's tests")
    parser.add_argument("--copies", type=int, help="fixture_bench's copies of each test (default: 100, or the "
                        "bounds file's)")
    parser.add_argument("--kit", metavar="BINARY", help="count testkit_bench's sweeps and journal")
    parser.add_argument("--kit-options", help="testkit_bench's options, separated by spaces (default: its own, "
                        "or the bounds file's)")
    parser.add_argument("--bounds", metavar="FILE", help="fail when a figure is above its bound in FILE")
    parser.add_argument("--groups", help="the bounds file's groups to check, separated by commas (default: all)")
    args = parser.parse_args()
    bounds, settings = load_bounds(args.bounds) if args.bounds else ({}, {})
    groups = (args.groups.split(",") if args.groups else
              sorted({entry["group"] for entry in bounds.values()}))
    unknown = [group for group in groups if group not in settings]
    if unknown:
        sys.exit("instructions.py: %s has no group %s" % (args.bounds, ", ".join(unknown)))
    navigator_groups = [group for group in groups if program_of(group) == "navigator"]
    group_sizes = sorted({int(size) for group in navigator_groups
                          for size in settings[group]["sizes"].split(",")})
    sizes = ([int(s) for s in args.sizes.split(",") if s] if args.sizes else
             group_sizes or [1000, 10000, 100000])
    copies = args.copies or settings.get("fixture", {}).get("copies", 100)
    kit_options = (args.kit_options if args.kit_options is not None else
                   settings.get("kit", {}).get("options", "")).split()
    navigator = args.binary is not None or not (args.fixture or args.kit or args.bounds) or bool(navigator_groups)
    binary = args.binary or DEFAULT_BINARY
    results = None
    counted = set()
    if navigator:
        if not os.path.exists(binary):
            sys.exit("instructions.py: no benchmark program at %s (cmake --build --preset bench)" % binary)
        results = count(os.path.abspath(binary), sizes, args.breakdown)
        print_table(results)
        counted.add("navigator")
    fixture = None
    if args.fixture:
        fixture = count_fixture(os.path.abspath(args.fixture), copies)
        print_fixture(fixture)
        counted.add("fixture")
    kit = None
    if args.kit:
        kit = count_kit(os.path.abspath(args.kit), kit_options)
        print_kit(kit, kit_figures(kit))
        counted.add("kit")
    if args.json:
        # The operations' counts as bench/report.py reads them, by operation;
        # the kit's figures, when counted, under names no operation has.
        written = dict(results or {})
        if fixture:
            written["_fixture"] = fixture
        if kit:
            written["_kit"] = kit_figures(kit)
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(written, out, indent=1)
    failed = False
    if args.bounds:
        problems, goals = check_bounds(named_figures(results, fixture, kit), bounds, groups, counted)
        print("figure                                             counted  bound      goal")
        for goal in goals:
            print(goal)
        for problem in problems:
            print("instructions.py: " + problem)
        failed = bool(problems)
    if args.check is not None and results is not None:
        problems = check(results, args.check)
        print("checked, at most %.2f: %s; the others are figures" % (args.check, ", ".join(CHECKED)))
        for problem in problems:
            print("instructions.py: " + problem)
        failed = failed or bool(problems)
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
