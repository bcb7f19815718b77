#!/usr/bin/env python3
"""What observing a platform call costs, in instructions per call counted by
callgrind, and in allocations per call: each form of journal_bench (off,
journal, rule, fixture, sweep; see bench/journal_bench.cpp) and what it adds
to the call unobserved.

    bench/journal_instructions.py [--binary build/bench/bench/journal_bench]
                                  [--sizes 1000] [--check BOUND]
                                  [--allocations BOUND]

--check BOUND fails (exit 1) when recording a call in the journal (the
journal form against the off form, the same calls) costs more than BOUND
instructions for any call and size, or when a form was not counted.
--allocations BOUND (default 0.01) fails, with --check, when the journal
form makes more than BOUND allocations per call. The other forms are
figures. Counts do not move with the machine's load; nothing is timed.
"""
import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from instructions import callgrind, parse_dump  # noqa: E402  (the label format and the dumps are instructions.py's)

DEFAULT_BINARY = os.path.join(HERE, "..", "build", "bench", "bench", "journal_bench")
FORMS = ("off", "journal", "rule", "fixture", "sweep")
ALLOCATIONS = re.compile(r"allocations op=(\S+) form=(\S+) n=(\d+) per_call=([\d.]+)")


def count(binary, sizes):
    """({(call, n): {form: instructions per call}}, {(call, n): {form: allocations per call}})."""
    instructions = {}
    allocations = {}
    with tempfile.TemporaryDirectory(prefix="kov-callgrind-") as work:
        out = os.path.join(work, "callgrind.out")
        paths, printed = callgrind(
            [binary, "--kov_instructions", "--kov_sizes=" + ",".join(str(n) for n in sizes)], out, False)
        for path in paths:
            parsed = parse_dump(path)
            if parsed is None:
                continue
            (call, form, n, runs, elements, _batch), total = parsed
            per_call = total / (int(runs) * max(1, int(elements)))
            forms = instructions.setdefault((call, int(n)), {})
            # The lower of the two batches: the allocator's share can only add.
            forms[form] = min(per_call, forms.get(form, per_call))
        for line in printed.splitlines():
            match = ALLOCATIONS.match(line)
            if match:
                call, form, n, per_call = match.groups()
                allocations.setdefault((call, int(n)), {})[form] = float(per_call)
    return instructions, allocations


def print_table(instructions, allocations):
    print("%-10s %7s %-8s %14s %10s %12s" % ("call", "n", "form", "ins/call", "over off", "allocs/call"))
    for key in sorted(instructions):
        call, n = key
        forms = instructions[key]
        off = forms.get("off")
        for form in FORMS:
            if form not in forms:
                continue
            over = "" if off is None or form == "off" else "%+.1f" % (forms[form] - off)
            allocs = allocations.get(key, {}).get(form)
            print("%-10s %7d %-8s %14.1f %10s %12s" % (call, n, form, forms[form], over,
                                                      "" if allocs is None else "%.4f" % allocs))


def check(instructions, allocations, bound, allocation_bound):
    """What goes above the bounds, or was not counted."""
    problems = []
    if not instructions:
        return ["no call was counted"]
    for key in sorted(instructions):
        call, n = key
        forms = instructions[key]
        if "off" not in forms or "journal" not in forms:
            problems.append("%s at n=%d: the off or the journal form was not counted" % (call, n))
            continue
        recorded = forms["journal"] - forms["off"]
        if recorded > bound:
            problems.append("%s at n=%d: recording a call costs %.1f instructions (journal %.1f, off %.1f), above %g"
                            % (call, n, recorded, forms["journal"], forms["off"], bound))
        allocs = allocations.get(key, {}).get("journal")
        if allocs is None:
            problems.append("%s at n=%d: the journal form's allocations were not printed" % (call, n))
        elif allocs > allocation_bound:
            problems.append("%s at n=%d: recording makes %.4f allocations per call, above %g"
                            % (call, n, allocs, allocation_bound))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=DEFAULT_BINARY)
    parser.add_argument("--sizes", default="1000")
    parser.add_argument("--check", metavar="BOUND", type=float,
                        help="fail when recording a call costs more than BOUND instructions")
    parser.add_argument("--allocations", metavar="BOUND", type=float, default=0.01,
                        help="with --check, fail when recording makes more than BOUND allocations per call")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",") if s]
    if not os.path.exists(args.binary):
        sys.exit("journal_instructions.py: no benchmark program at %s (cmake --build --preset bench)" % args.binary)
    instructions, allocations = count(os.path.abspath(args.binary), sizes)
    print_table(instructions, allocations)
    if args.check is not None:
        problems = check(instructions, allocations, args.check, args.allocations)
        print("checked: recording a call (journal against off) at most %g instructions and %g allocations per call; "
              "the other forms are figures" % (args.check, args.allocations))
        if problems:
            for problem in problems:
                print("journal_instructions.py: " + problem)
            sys.exit(1)


if __name__ == "__main__":
    main()
