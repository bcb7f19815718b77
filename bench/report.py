#!/usr/bin/env python3
"""The benchmark table: per operation and size, ns per element of the
library's call, of its hand loop and of its floor, the paired ratio with its
spread over the repetitions, the instruction ratio, the ratio to the floor,
and allocations per element and per call. Draws ns per element against n into
a PNG when matplotlib or gnuplot is at hand.

    bench/report.py --benchmarks benchmarks.json [--instructions instructions.json]
                    [--png ns_per_element.png]
                    [--markdown docs/performance.md --command "bench/report ..."
                     [--standin standin.json] [--held-check held_check.json]
                     [--kit kit.json --kit-times kit_times.txt]]

bench/report runs everything and calls this; the inputs are Google
Benchmark's JSON (with repetitions) and bench/instructions.py's JSON.
--markdown writes the figures' page, docs/performance.md: the table above and
the stand-in's and the held check's figures (standin_bench's repository
set-up, held_check_bench) and the test kit's own (bench/instructions.py's
--fixture and --kit counts, testkit_bench's times), each table dated, with the machine and the
command that made it. The page is the command's output alone: it is never
edited by hand.
"""
import argparse
import datetime
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile


def load_runs(path):
    """{family: {n: [repetition entries]}} and the run's context."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = {}
    order = []
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration":
            continue
        parts = b["name"].split("/")
        family = parts[0]
        try:
            n = int(parts[1])
        except (IndexError, ValueError):
            continue
        if family not in runs:
            order.append(family)
        runs.setdefault(family, {}).setdefault(n, []).append(b)
    return runs, order, data.get("context", {})


def median(entries, key):
    values = [e[key] for e in entries if key in e]
    return statistics.median(values) if values else None


def spread(entries, key):
    values = [e[key] for e in entries if key in e]
    if not values:
        return None
    return min(values), max(values)


def fmt(value, digits=2):
    if value is None:
        return "-"
    if value >= 1000:
        return "%.0f" % value
    if value >= 100:
        return "%.1f" % value
    return ("%." + str(digits) + "f") % value


def processor():
    try:
        out = subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True, check=False).stdout
    except OSError:
        return "unknown"
    for line in out.splitlines():
        if line.startswith("Model name:"):
            return line.split(":", 1)[1].strip()
    return "unknown"


def commit():
    """The source's commit, marked when the tree has changes, or "unknown"."""
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        sha = subprocess.run(["git", "-C", here, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, check=False).stdout.strip()
        dirty = subprocess.run(["git", "-C", here, "status", "--porcelain", "--untracked-files=no"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=False).stdout
    except OSError:
        return "unknown"
    return (sha + (" with changes" if dirty.strip() else "")) if sha else "unknown"


COLUMNS = ("ns/el: median over the repetitions; spread: (max - min) / median of the library's"
           " ns/el; paired ratio: median of the library's time over the hand loop's, call after call, with its"
           " range; instr ratio: callgrind instructions, library over hand loop; x floor: library ns/el over the"
           " floor's (the flat identifier scan for list operations, one exported platform call per element"
           " otherwise); allocs: in the timed call alone.")


def machine(context):
    """The processor, its CPUs and the load while the figures were made."""
    return "%s; %s CPUs at %s MHz; load average %s" % (
        processor(), context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"),
        ", ".join("%.2f" % x for x in context.get("load_avg", [])) or "?")


def load_named(path):
    """({name without its size: {n or None: [repetition entries]}}, names in order, context) of a Google
    Benchmark JSON, for the programs whose benchmarks have no size (n is None) as well as those that do."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = {}
    order = []
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration":
            continue
        parts = b["name"].split("/")
        n = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None
        if parts[0] not in runs:
            order.append(parts[0])
        runs.setdefault(parts[0], {}).setdefault(n, []).append(b)
    return runs, order, data.get("context", {})


def markdown_table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def made(context, command):
    """The line that dates a table: the day and time the benchmarks ran, the machine, the commit and the
    command."""
    when = context.get("date", "?")
    return "Made on %s, on %s, at commit %s, by `%s`." % (when, machine(context), commit(), command)


def write_page(args, runs, order, context, instructions, repetitions):
    out = ["# Performance", "",
           "<!-- Written by bench/report --markdown (bench/report.py): make it again rather than edit it. -->", "",
           "The benchmark figures of the library, of the stand-in and of the test kit's check, as the command"
           " named under each table made them on the machine it names. How they are measured and how to read"
           " them: [docs/maintaining.md](maintaining.md), \"Benchmarks, and the instruction check\". No test asserts"
           " a time; the instruction ratios are checked, at n = 100, by the test `bench_instruction_ratios`.",
           "", "## The library beside its hand loops", "", made(context, args.command), "",
           "Repetitions: %d. %s" % (repetitions, COLUMNS), "", table(runs, order, instructions), ""]
    if args.standin and os.path.exists(args.standin):
        named, _, standin_context = load_named(args.standin)
        rows = []
        for n, entries in sorted(named.get("BM_RepositorySetup", {}).items()):
            rows.append([str(n), fmt(median(entries, "real_time")), fmt(median(entries, "ns_per_element")),
                         fmt(median(entries, "bytes_per_component")),
                         fmt(median(entries, "clear_ns_per_component"))])
        if rows:
            out += ["## The stand-in: setting a repository up", "", made(standin_context, args.command), "",
                    "n components added to an emptied repository (standin_bench's `BM_RepositorySetup`), medians"
                    " over the repetitions: the time, the heap bytes each component takes, and the time the"
                    " next Reset takes to give them back.", "",
                    markdown_table(["n", "ms to add n", "ns per component", "bytes per component",
                                    "ns per component at the Reset"], rows), ""]
    if args.held_check and os.path.exists(args.held_check):
        named, _, held_context = load_named(args.held_check)
        rows = []
        for n, entries in sorted(named.get("BM_HeldBaselineAndCheck", {}).items()):
            rows.append(["baseline and check, %d parts" % n, fmt(median(entries, "real_time")),
                         "%d" % round(median(entries, "live_objects") or 0),
                         fmt(median(entries, "ns_per_live_object"))])
        for entries in named.get("BM_EmptyTestFixture", {}).values():
            rows.append(["a fixture test that does nothing", fmt(median(entries, "real_time")), "", ""])
        if rows:
            out += ["## The held check after a test", "", made(held_context, args.command), "",
                    "What `StandInTest` pays after every test (held_check_bench), medians over the repetitions:"
                    " the baseline and the check together on a repository of n parts, per check and per"
                    " object registered, and a whole fixture test that does nothing.", "",
                    markdown_table(["what", "us", "objects registered", "ns per object"], rows), ""]
    if args.kit and os.path.exists(args.kit):
        out += kit_section(args, context)
    with open(args.markdown, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


# testkit_bench's line for one timed sweep.
SWEEP_TIME = re.compile(r"sweep of Locate,\s+\d+ components,\s+(\d+) calls, (one-shot|persistent)\s+setUp (each|once)"
                        r"\s+(\d+) runs .*?([\d.]+) ms\s+([\d.]+) us/run")


def kit_section(args, context):
    """The test kit's own costs: a test as GoogleTest's runner runs it, the sweep of Locate per run, and the
    journal per recorded call, in instructions (bench/instructions.py's JSON), with the sweeps' times
    (testkit_bench's output)."""
    with open(args.kit, encoding="utf-8") as f:
        counts = json.load(f)
    fixture = counts.get("_fixture", {})
    figures = counts.get("_kit", {})
    times = {}
    if args.kit_times and os.path.exists(args.kit_times):
        with open(args.kit_times, encoding="utf-8") as f:
            for line in f:
                m = SWEEP_TIME.search(line)
                if m:
                    times[(int(m.group(1)), m.group(2) == "persistent", m.group(3))] = (
                        int(m.group(4)), float(m.group(5)), float(m.group(6)))
    now = dict(context, date=datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"))
    now.pop("load_avg", None)
    if hasattr(os, "getloadavg"):
        now["load_avg"] = list(os.getloadavg())
    out = ["## The test kit's own costs", "", made(now, args.command), ""]
    names = {"plain": "an empty plain `TEST`", "gmock": "a gMock test, one `EXPECT_CALL` and one call",
             "standin": "an empty `StandInTest`"}
    rows = [[names[k], "%.0f" % fixture[k]["per_test"]] for k in ("plain", "gmock", "standin") if k in fixture]
    if rows:
        out += ["A test as GoogleTest's runner runs it (fixture_bench), in callgrind instructions per test: what"
                " 100 copies cost beyond 50.", "", markdown_table(["test", "instructions"], rows), ""]
    rows = []
    for name, value in sorted(figures.items()):
        m = re.match(r"sweep_run_(\d+)_(one_shot|persistent)_(\w+?)(_setup_once)?$", name)
        if not m:
            continue
        calls, persistent, setup = int(m.group(1)), m.group(2) == "persistent", "once" if m.group(4) else "each"
        timed = [t for (c, p, s), t in times.items() if p == persistent and s == setup and abs(c - calls) <= 1]
        runs, ms, us = timed[0] if timed else (None, None, None)
        rows.append(["%d" % calls, "persistent" if persistent else "one-shot", setup, "%.0f" % value,
                     "%d" % runs if runs is not None else "-", fmt(ms), fmt(us)])
    rows.sort(key=lambda r: (int(r[0]), r[1] != "one-shot", r[2] != "each"))
    if rows:
        out += ["The failure-point sweep of `Locate` on a component list (testkit_bench): instructions per run"
                " while a negative status and the raise are injected (3 runs counted at each tenth of the sweep),"
                " and the time of the whole sweep with all five fault kinds. Persistent: with the runs that fail"
                " every call from the point on; setUp once: `SweepOptions::setUpOnce`, a run that changed"
                " nothing handing its state to the next.", "",
                markdown_table(["calls", "kind of runs", "setUp", "instructions per run", "runs, all kinds", "ms",
                                "us per run"], rows), ""]
    rows = []
    for name, value in sorted(figures.items()):
        m = re.match(r"journal_recorded_call(_tracked)?_(\d+)$", name)
        if m:
            rows.append(["Locate on %s components%s" % (m.group(2), ", tracked" if m.group(1) else ""),
                         "%.1f" % value])
    if rows:
        out += ["The journal: what recording a call adds, in instructions, over the same calls unrecorded.", "",
                markdown_table(["calls", "instructions per recorded call"], rows), ""]
    return out


def table(runs, order, instructions):
    operations = [f[3:] for f in order
                  if f.startswith("BM_") and not f.startswith("BM_Floor_")
                  and not f.endswith("_HandLoop") and not f.endswith("_Paired")]
    header = ["operation", "n", "library ns/el", "spread", "hand ns/el", "floor ns/el", "paired ratio",
              "ratio range", "instr ratio", "x floor", "allocs/el", "allocs/call"]
    rows = []
    for op in operations:
        library = runs.get("BM_" + op, {})
        hand = runs.get("BM_" + op + "_HandLoop", {})
        paired = runs.get("BM_" + op + "_Paired", {})
        for n in sorted(library):
            entries = library[n]
            lib = median(entries, "ns_per_element")
            lo_hi = spread(entries, "ns_per_element")
            time_spread = "%.1f%%" % (100.0 * (lo_hi[1] - lo_hi[0]) / lib) if lib and lo_hi else "-"
            floor_family = (entries[0].get("label", "") or "floor=").split("=", 1)[1]
            floor = median(runs.get(floor_family, {}).get(n, []), "ns_per_element")
            ratio = median(paired.get(n, []), "ratio")
            ratio_range = spread(paired.get(n, []), "ratio")
            counted = instructions.get(op, {}).get(str(n)) or instructions.get(op, {}).get(n)
            instr = None
            if counted and counted.get("hand"):
                instr = counted["library"] / counted["hand"]
            rows.append([
                op, str(n), fmt(lib), time_spread, fmt(median(hand.get(n, []), "ns_per_element")), fmt(floor),
                fmt(ratio, 3), ("%.3f-%.3f" % ratio_range) if ratio_range else "-", fmt(instr, 3),
                fmt(lib / floor if lib and floor else None, 1), fmt(median(entries, "allocs_per_element"), 3),
                fmt(median(entries, "allocs_per_call"), 1)])
    for family in order:
        if not family.startswith("BM_Floor_"):
            continue
        for n in sorted(runs[family]):
            entries = runs[family][n]
            lib = median(entries, "ns_per_element")
            lo_hi = spread(entries, "ns_per_element")
            time_spread = "%.1f%%" % (100.0 * (lo_hi[1] - lo_hi[0]) / lib) if lib and lo_hi else "-"
            rows.append([family[3:], str(n), fmt(lib), time_spread, "", "", "", "", "", "", "", ""])
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    lines = ["| " + " | ".join(h.ljust(widths[i]) for i, h in enumerate(header)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    for r in rows:
        lines.append("| " + " | ".join(c.rjust(widths[i]) if i > 0 else c.ljust(widths[i])
                                       for i, c in enumerate(r)) + " |")
    return "\n".join(lines)


def series(runs, order):
    """[(label, is floor, floor it is compared to, [(n, ns per element)])] for the plot: the library's
    calls and the floors (the hand loops lie on the library's lines where the table says so)."""
    out = []
    for family in order:
        if family.endswith("_Paired") or family.endswith("_HandLoop"):
            continue
        points = [(n, median(e, "ns_per_element")) for n, e in sorted(runs[family].items())]
        points = [(n, v) for n, v in points if v]
        if not points:
            continue
        if family.startswith("BM_Floor_"):
            out.append((family[3:], True, family, points))
        else:
            first = next(iter(runs[family].values()))[0]
            floor = (first.get("label", "") or "floor=").split("=", 1)[1]
            out.append((family[3:], False, floor, points))
    return out


def plot_matplotlib(runs, order, png):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    # Selection is compared to the call floor, but is a scan: it is drawn
    # with the lists, whose panel shows both floors.
    def in_lists(label, is_floor, compared):
        return is_floor or compared == "BM_Floor_FlatIdScan" or label == "GetSelectedComponents"

    def in_queries(label, is_floor, compared):
        return (is_floor and label == "Floor_ExportedCall") or (
            compared == "BM_Floor_ExportedCall" and label != "GetSelectedComponents")

    panels = [(in_lists, "list operations (per element) and selection (per path)"),
              (in_queries, "identity queries after the first (per query)")]
    fig, axes = plt.subplots(1, 2, figsize=(14, 6))
    for ax, (shown, title) in zip(axes, panels):
        k = 0
        for label, is_floor, compared, points in series(runs, order):
            if not shown(label, is_floor, compared):
                continue
            if is_floor:
                style = dict(color="black", linestyle="--" if label == "Floor_FlatIdScan" else ":")
            else:
                style = dict(color="C%d" % (k % 10), linestyle="-")
                k += 1
            ax.plot([p[0] for p in points], [p[1] for p in points], marker="o", markersize=3, label=label, **style)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("n")
        ax.set_ylabel("ns per element")
        ax.set_title(title, fontsize=10)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
    fig.suptitle("The library's operations against n; floors dashed")
    fig.tight_layout()
    fig.savefig(png, dpi=110)
    return True


def plot_gnuplot(runs, order, png):
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        return False
    with tempfile.TemporaryDirectory(prefix="kov-plot-") as work:
        plots = []
        for i, (label, is_floor, _, points) in enumerate(series(runs, order)):
            data = os.path.join(work, "s%d.dat" % i)
            with open(data, "w", encoding="utf-8") as f:
                for n, v in points:
                    f.write("%d %g\n" % (n, v))
            dash = "dt 2" if is_floor else "dt 1"
            plots.append("'%s' using 1:2 with linespoints %s title '%s'" % (data, dash, label.replace("_", "\\_")))
        script = os.path.join(work, "plot.gp")
        with open(script, "w", encoding="utf-8") as f:
            f.write("set terminal pngcairo size 1300,800\nset output '%s'\n" % png)
            f.write("set logscale xy\nset xlabel 'n (elements)'\nset ylabel 'ns per element'\n")
            f.write("set key outside right\nset grid\nplot " + ", ".join(plots) + "\n")
        return subprocess.run([gnuplot, script], check=False).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--benchmarks", required=True)
    parser.add_argument("--instructions")
    parser.add_argument("--png")
    parser.add_argument("--markdown", help="write the figures' page here (docs/performance.md)")
    parser.add_argument("--command", default="bench/report", help="the command that made the figures")
    parser.add_argument("--standin", help="standin_bench's JSON, for --markdown")
    parser.add_argument("--held-check", help="held_check_bench's JSON, for --markdown")
    parser.add_argument("--kit", help="bench/instructions.py's JSON with --fixture and --kit, for --markdown")
    parser.add_argument("--kit-times", help="testkit_bench's output, for --markdown")
    args = parser.parse_args()
    runs, order, context = load_runs(args.benchmarks)
    instructions = {}
    if args.instructions and os.path.exists(args.instructions):
        with open(args.instructions, encoding="utf-8") as f:
            instructions = json.load(f)
    repetitions = max((len(e) for f in runs.values() for e in f.values()), default=0)
    # Google Benchmark's "Library was built as DEBUG" is about the framework's
    # own package, not the code measured.
    print("Commit: %s; the code measured as the bench preset builds it (Release); the framework's own build: %s" % (
        commit(), context.get("library_build_type", "?")))
    print("Processor: %s" % machine(context))
    print("Repetitions: %d. %s\n" % (repetitions, COLUMNS))
    print(table(runs, order, instructions))
    if args.markdown:
        write_page(args, runs, order, context, instructions, repetitions)
        print("\nThe figures' page: %s" % args.markdown)
    if args.png:
        if plot_matplotlib(runs, order, args.png) or plot_gnuplot(runs, order, args.png):
            print("\nPlot: %s" % args.png)
        else:
            print("\nNo plot: neither matplotlib nor gnuplot is installed"
                  " (apt-get install python3-matplotlib, or bench/report --install-plotting)")


if __name__ == "__main__":
    sys.exit(main())
