#!/usr/bin/env python3
"""Time vanto against GNU make on large, fully up-to-date makefiles.

The script writes makefiles and the files they name into a scratch folder
(bench/out/ unless --out says otherwise), gives every file an explicit time
stamp with os.utime (dependencies older than their targets, so nothing is
out of date), and runs `vanto -r -f Makefile` and `make -r -f Makefile` in each
case folder: one warm-up run, --runs timed runs and one run for the memory
figure per tool. It reports the median wall time and the peak resident set
size (max RSS) of each tool, side by side, with the ratio vanto / make.

Cases:
  explicit  N object targets, each with an explicit rule `objN.o: objN.c`
            and a command, and `all` depending on all of them (`all` is an
            existing file too, the newest one, with the command `touch all`)
  suffix    the same N objects made by a suffix rule (.SUFFIXES: .o .c and
            .c.o:) instead of explicit rules; the objects appear only as
            dependencies of `all`
  chain     t0: t1, t1: t2, ... a chain --depth deep, each rule with a command
  append    one macro appended to N times (`OBJS += objI.o`, --appends), then
            an up-to-date `all`; the growth of the time per doubling of N
            shows whether appending is linear (2) or quadratic (4)

Only the Python standard library is used. A missing binary is reported as
missing; the other tool is still measured.
"""

import argparse
import math
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUT = os.path.join(REPO_ROOT, "bench", "out")
DEFAULT_VANTO = os.path.join(REPO_ROOT, "build", "vanto")
CASES = ("explicit", "suffix", "chain", "append")
NAMES_PER_LINE = 10

# One day back, on an even second: every stamp lies well inside the range
# that vanto's two-second stamps can hold, and well in the past.
BASE_TIME = (int(time.time()) - 86400) // 2 * 2


def dependency_lines(names):
    """The dependency list of `all`, continued over lines ending in a backslash."""
    lines = []
    for i in range(0, len(names), NAMES_PER_LINE):
        lines.append(" " + " ".join(names[i:i + NAMES_PER_LINE]))
    return " \\\n".join(lines)


def objects_makefile(n, suffix_rule):
    objs = ["obj%d.o" % i for i in range(n)]
    parts = ["all: \\\n" + dependency_lines(objs) + "\n\ttouch all\n\n"]
    if suffix_rule:
        parts.append(".SUFFIXES: .o .c\n.c.o:\n\tcc -c $< -o $@\n")
    else:
        for i in range(n):
            parts.append("obj%d.o: obj%d.c\n\tcc -c obj%d.c -o obj%d.o\n" % (i, i, i, i))
    return "".join(parts)


def chain_makefile(depth):
    return "".join("t%d: t%d\n\ttouch t%d\n" % (i, i + 1, i) for i in range(depth))


def append_makefile(n):
    lines = ["OBJS += obj%d.o\n" % i for i in range(n)]
    lines.append("\nall:\n\ttouch all\n")
    return "".join(lines)


def write_empty(path):
    with open(path, "wb"):
        pass


def prepare(folder, text, files):
    """Write the makefile and the files (name, mtime) of one case.

    The contents are written only when the makefile differs from the one
    already there; the time stamps are set on every call.
    """
    os.makedirs(folder, exist_ok=True)
    makefile = os.path.join(folder, "Makefile")
    current = None
    if os.path.exists(makefile):
        with open(makefile, encoding="ascii") as f:
            current = f.read()
    if current != text:
        for name, _ in files:
            write_empty(os.path.join(folder, name))
        with open(makefile, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    # The makefile itself is the oldest file of all.
    os.utime(makefile, (BASE_TIME - 7200, BASE_TIME - 7200))
    for name, stamp in files:
        path = os.path.join(folder, name)
        try:
            os.utime(path, (stamp, stamp))
        except FileNotFoundError:
            write_empty(path)
            os.utime(path, (stamp, stamp))


def generate(case, size, out):
    folder = os.path.join(out, "%s-%d" % (case, size))
    if case == "chain":
        # t<size> is the oldest leaf; every target is two seconds newer than
        # its dependency, so no two neighbours share a two-second stamp.
        files = [("t%d" % i, BASE_TIME - 2 * i) for i in range(size + 1)]
        prepare(folder, chain_makefile(size), files)
        return folder, "t0"
    if case == "append":
        prepare(folder, append_makefile(size), [("all", BASE_TIME)])
        return folder, "all"
    files = []
    for i in range(size):
        files.append(("obj%d.c" % i, BASE_TIME - 3600))
        files.append(("obj%d.o" % i, BASE_TIME - 1800))
    files.append(("all", BASE_TIME))
    prepare(folder, objects_makefile(size, case == "suffix"), files)
    return folder, "all"


def child_env():
    env = dict(os.environ)
    # Neither tool should pick up flags of an enclosing make run.
    for name in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES", "GNUMAKEFLAGS"):
        env.pop(name, None)
    # A fixed zone: vanto converts stamps to local time, and a daylight
    # saving change inside the stamps' range would reorder them.
    env["TZ"] = "UTC"
    return env


def run_once(argv, cwd, env):
    """Run argv once; returns (wall seconds, exit status, output)."""
    with tempfile.TemporaryFile() as log:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT)
        proc.wait()
        wall = time.perf_counter() - start
        log.seek(0)
        output = log.read().decode("utf-8", "replace")
    return wall, proc.returncode, output


_SUBREAPER = None


def become_subreaper():
    """Make this process the reaper of its orphaned descendants (Linux only)."""
    global _SUBREAPER
    if _SUBREAPER is None:
        _SUBREAPER = False
        try:
            import ctypes
            libc = ctypes.CDLL(None, use_errno=True)
            PR_SET_CHILD_SUBREAPER = 36
            _SUBREAPER = libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
        except (OSError, AttributeError):
            _SUBREAPER = False
    return _SUBREAPER


def peak_rss(argv, cwd, env):
    """Max RSS in KiB of one run of argv.

    The max RSS that the kernel reports for a process includes the memory of
    the image it had before exec. A child started straight from this script
    would therefore report at least the Python interpreter's size. So the
    tool is started by a small shell that forks it in the background and
    exits at once; this script, set as the subreaper, inherits the orphan and
    reads its own usage with os.wait4. The shell's size (about a megabyte)
    is the floor of the figure. Without the subreaper the figure includes
    the interpreter and is marked with a '>'.
    """
    if not become_subreaper():
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        return usage.ru_maxrss, proc.returncode, False
    script = '"$@" </dev/null >/dev/null 2>&1 & echo $!'
    sh = subprocess.Popen(["/bin/sh", "-c", script, "sh"] + argv, cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    pid_text, _ = sh.communicate()
    pid = int(pid_text.decode().strip())
    _, status, usage = os.wait4(pid, 0)
    return usage.ru_maxrss, os.waitstatus_to_exitcode(status), True


def describe_status(code):
    if code < 0:
        try:
            return signal.Signals(-code).name
        except ValueError:
            return "signal %d" % -code
    return "exit %d" % code


def raise_stack_limit(mib):
    """Raise the soft stack limit that the tools inherit; returns the limit in force."""
    soft, hard = resource.getrlimit(resource.RLIMIT_STACK)
    if mib > 0:
        want = mib * 1024 * 1024
        if hard != resource.RLIM_INFINITY:
            want = min(want, hard)
        if soft != resource.RLIM_INFINITY and soft < want:
            resource.setrlimit(resource.RLIMIT_STACK, (want, hard))
            soft = want
    return "unlimited" if soft == resource.RLIM_INFINITY else "%d MiB" % (soft // (1024 * 1024))


def measure(tool, binary, folder, top, runs, env):
    """Warm-up, `runs` timed runs and one memory run; returns a result dict."""
    if binary is None:
        return {"error": "missing"}
    argv = [binary, "-r", "-f", "Makefile"]
    top_path = os.path.join(folder, top)
    before = os.stat(top_path).st_mtime_ns
    walls = []
    for i in range(runs + 1):
        wall, code, output = run_once(argv, folder, env)
        if code != 0:
            tail = "\n".join(output.strip().splitlines()[-5:])
            sys.stderr.write("%s in %s: %s\n%s\n" % (tool, folder, describe_status(code), tail))
            return {"error": describe_status(code)}
        if i > 0:
            walls.append(wall)
    rss, code, exact = peak_rss(argv, folder, env)
    result = {"wall": statistics.median(walls), "note": ""}
    if code == 0:
        result["rss_kib"] = rss
        result["rss_exact"] = exact
    if os.stat(top_path).st_mtime_ns != before:
        result["note"] = "ran commands"
        sys.stderr.write("%s in %s: %s changed although everything was up to date\n"
                         % (tool, folder, top))
    return result


def find_binary(path_or_name):
    if os.sep in path_or_name:
        return path_or_name if os.access(path_or_name, os.X_OK) and os.path.isfile(path_or_name) else None
    return shutil.which(path_or_name)


def fmt_time(res):
    return "%.4f" % res["wall"] if "wall" in res else res["error"]


def fmt_rss(res):
    if "rss_kib" not in res:
        return res.get("error", "failed")
    return ("" if res["rss_exact"] else ">") + "%.1f" % (res["rss_kib"] / 1024.0)


def fmt_ratio(a, b, key):
    if key in a and key in b and b[key] > 0:
        return "%.2f" % (a[key] / b[key])
    return "-"


def growth_per_doubling(rows, tool):
    """For each pair of neighbouring sizes, (time ratio) ** (1 / doublings)."""
    steps = []
    for (size_a, res_a), (size_b, res_b) in zip(rows, rows[1:]):
        a, b = res_a[tool], res_b[tool]
        if "wall" not in a or "wall" not in b or a["wall"] <= 0 or size_b <= size_a:
            continue
        doublings = math.log2(size_b / size_a)
        steps.append("%d->%d %.2f" % (size_a, size_b, (b["wall"] / a["wall"]) ** (1 / doublings)))
    return ", ".join(steps) if steps else "-"


def parse_list(text, convert=str):
    return [convert(x) for x in text.replace(",", " ").split() if x]


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cases", default=",".join(CASES),
                    help="comma-separated cases to run (default: %(default)s)")
    ap.add_argument("--sizes", default="1000,10000,50000",
                    help="object counts for the explicit and suffix cases (default: %(default)s)")
    ap.add_argument("--depth", type=int, default=100000,
                    help="length of the chain case (default: %(default)s)")
    ap.add_argument("--appends", default="10000,40000,160000",
                    help="append counts for the append case (default: %(default)s)")
    ap.add_argument("--make-appends", type=int, default=10000, metavar="N",
                    help="measure GNU make on the append case only up to N appends: it "
                         "copies the whole value on each append (default: %(default)s)")
    ap.add_argument("--runs", type=int, default=5,
                    help="counted runs per tool and case, after one warm-up (default: %(default)s)")
    ap.add_argument("--vanto", default=DEFAULT_VANTO,
                    help="vanto binary (default: build/vanto of this repository)")
    ap.add_argument("--make", default="make", help="GNU make binary (default: %(default)s)")
    ap.add_argument("--stack", type=int, default=512, metavar="MIB",
                    help="raise the soft stack limit of both tools to this many MiB; "
                         "0 keeps the inherited limit (default: %(default)s)")
    ap.add_argument("--out", default=DEFAULT_OUT,
                    help="scratch folder for the generated files (default: bench/out)")
    args = ap.parse_args()

    cases = parse_list(args.cases)
    for case in cases:
        if case not in CASES:
            ap.error("unknown case %r (known: %s)" % (case, ", ".join(CASES)))
    sizes = parse_list(args.sizes, int)
    appends = sorted(parse_list(args.appends, int))
    if args.runs < 1 or args.depth < 1 or any(s < 1 for s in sizes + appends):
        ap.error("--runs, --depth, --sizes and --appends must be positive")

    vanto = find_binary(os.path.abspath(args.vanto) if os.sep in args.vanto else args.vanto)
    make = find_binary(args.make)
    print("vanto: %s" % (vanto or "missing (%s)" % args.vanto))
    print("make:  %s" % (make or "missing (%s)" % args.make))
    print("stack: %s" % raise_stack_limit(args.stack))
    print("runs:  per tool and case 1 warm-up + %d timed runs (median wall seconds) "
          "and 1 run for the max RSS (MiB)" % args.runs)
    print()

    env = child_env()
    header = ("case", "size", "vanto s", "make s", "ratio", "vanto MiB", "make MiB", "ratio")
    widths = (9, 7, 10, 10, 6, 10, 10, 6)
    line = "  ".join(h.rjust(w) if i > 0 else h.ljust(w) for i, (h, w) in enumerate(zip(header, widths)))
    print(line)
    print("-" * len(line))
    sys.stdout.flush()

    jobs = []
    for case in cases:
        if case == "chain":
            jobs.append((case, args.depth))
        elif case == "append":
            jobs.extend((case, n) for n in appends)
        else:
            jobs.extend((case, size) for size in sizes)

    append_rows = []
    for case, size in jobs:
        folder, top = generate(case, size, args.out)
        v = measure("vanto", vanto, folder, top, args.runs, env)
        if case == "append" and size > args.make_appends:
            m = {"error": "skipped"}
        else:
            m = measure("make", make, folder, top, args.runs, env)
        if case == "append":
            append_rows.append((size, {"vanto": v, "make": m}))
        cells = (case, str(size), fmt_time(v), fmt_time(m), fmt_ratio(v, m, "wall"),
                 fmt_rss(v), fmt_rss(m), fmt_ratio(v, m, "rss_kib"))
        row = "  ".join(c.rjust(w) if i > 0 else c.ljust(w) for i, (c, w) in enumerate(zip(cells, widths)))
        notes = [n for n in ("vanto " + v.get("note", "") if v.get("note") else "",
                             "make " + m.get("note", "") if m.get("note") else "") if n]
        if notes:
            row += "  (" + "; ".join(notes) + ")"
        print(row)
        sys.stdout.flush()
    if len(append_rows) > 1:
        print()
        print("append: growth of the time per doubling of the appends (2 linear, 4 quadratic)")
        print("  vanto: %s" % growth_per_doubling(append_rows, "vanto"))
        print("  make:  %s" % growth_per_doubling(append_rows, "make"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
