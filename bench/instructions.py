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
    if shutil.which("valgrind") is None:
        sys.exit("instructions.py: valgrind is not installed (apt-get install valgrind)")
    results = {}
    with tempfile.TemporaryDirectory(prefix="kov-callgrind-") as work:
        out = os.path.join(work, "callgrind.out")
        command = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--collect-atstart=no",
                   "--callgrind-out-file=" + out, binary, "--kov_instructions",
                   "--kov_sizes=" + ",".join(str(n) for n in sizes)]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
        if run.returncode != 0:
            sys.stderr.write(run.stderr)
            sys.exit("instructions.py: the instruction run failed")
        # Dumps are numbered in the order they were made: the operations' order.
        def dump_number(path):
            suffix = path.rsplit(".", 1)[-1]
            return int(suffix) if suffix.isdigit() else -1
        for path in sorted(glob.glob(out + "*"), key=dump_number):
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=DEFAULT_BINARY)
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--json", help="also write the counts here")
    parser.add_argument("--breakdown", metavar="REGEX", help="where the instructions of these operations go")
    parser.add_argument("--check", metavar="BOUND", type=float,
                        help="fail when a checked operation's ratio is above BOUND")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",") if s]
    if not os.path.exists(args.binary):
        sys.exit("instructions.py: no benchmark program at %s (cmake --build --preset bench)" % args.binary)
    results = count(os.path.abspath(args.binary), sizes, args.breakdown)
    print_table(results)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(results, out, indent=1)
    if args.check is not None:
        problems = check(results, args.check)
        print("checked, at most %.2f: %s; the others are figures" % (args.check, ", ".join(CHECKED)))
        if problems:
            for problem in problems:
                print("instructions.py: " + problem)
            sys.exit(1)


if __name__ == "__main__":
    main()
