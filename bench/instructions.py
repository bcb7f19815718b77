#!/usr/bin/env python3
"""Instructions per element of each hot operation: the library's call against
its hand loop (bench/HandLoops.h), counted by callgrind, and their ratio.

Counts are deterministic where times are not: the same build on the same data
counts the same instructions on every run. The benchmark program's instruction
mode (navigator_bench --kov_instructions) runs each form once outside the
count, then enough runs for about 1e5 elements inside it, one callgrind dump
per form; setting the workload up runs uninstrumented.

    bench/instructions.py [--binary build/bench/bench/navigator_bench]
                          [--sizes 1000,10000,100000] [--json out.json]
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
LABEL = re.compile(r"op=(\S+) form=(\S+) n=(\d+) runs=(\d+) elements=(\d+)")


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


def count(binary, sizes):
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
            (op, form, n, runs, elements), instructions = parsed
            per_element = instructions / (int(runs) * max(1, int(elements)))
            results.setdefault(op, {}).setdefault(int(n), {})[form] = per_element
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=DEFAULT_BINARY)
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--json", help="also write the counts here")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",") if s]
    if not os.path.exists(args.binary):
        sys.exit("instructions.py: no benchmark program at %s (cmake --build --preset bench)" % args.binary)
    results = count(os.path.abspath(args.binary), sizes)
    print_table(results)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(results, out, indent=1)


if __name__ == "__main__":
    main()
