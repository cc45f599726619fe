#!/usr/bin/env python3
"""Time vanto against GNU make and the floor program on up-to-date makefiles.

The script writes makefiles and the files they name into a scratch folder
(bench/out/ unless --out says otherwise), gives every file an explicit time
stamp with os.utime (dependencies older than their targets, so nothing is
out of date), and runs `vanto -r -f Makefile`, `make -r -f Makefile` and the
floor program (bench/floor.cc: reads the makefile text and stats each name
once, nothing more) in each case folder.

Per case it reports, with two processors and with one (both tools pinned to
the same processors), the median wall time of each tool and the median of
the run-by-run ratios vanto / make and vanto / floor; then the peak memory
(max RSS) of vanto and make, and the stat calls of each program as
`strace -f -c` counts them (every call of the stat family,
the few on open files at start-up included).

Cases:
  explicit  N object targets, each with an explicit rule `objI.o: objI.c`
            and a command, and `all` depending on all of them (`all` is an
            existing file too, the newest one, with the command `touch all`)
  suffix    the same N objects made by a suffix rule (.SUFFIXES: .o .c and
            .c.o:) instead of explicit rules; the objects appear only as
            dependencies of `all`
  macros    N macros `SRCI = objI.c`, each used by the explicit rule
            `objI.o: $(SRCI)` and its command
  small     the explicit case with --small objects (1,000)
  empty     an empty makefile: start-up alone (GNU make ends with status 2,
            "No targets", which is expected here)
  chain     t0: t1, t1: t2, ... a chain --depth deep, each rule with a command
  append    one macro appended to N times (`OBJS += objI.o`, --appends), then
            an up-to-date `all`; the growth of the time per doubling of N
            shows whether appending is linear (2) or quadratic (4)

Only the Python standard library is used (strace, when installed, for the
stat counts; a C++ compiler for the floor program). A missing program is
reported as missing; the others are still measured.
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
FLOOR_SOURCE = os.path.join(REPO_ROOT, "bench", "floor.cc")
CASES = ("explicit", "suffix", "macros", "small", "empty", "chain", "append")
DEFAULT_CASES = ("explicit", "suffix", "macros", "small", "empty")
NAMES_PER_LINE = 10

# One day back, on an even second: every stamp lies well inside the range
# that vanto's two-second stamps can hold, and well in the past.
BASE_TIME = (int(time.time()) - 86400) // 2 * 2


# --- The cases -------------------------------------------------------------

def dependency_lines(names):
    """The dependency list of `all`, continued over lines ending in a backslash."""
    lines = []
    for i in range(0, len(names), NAMES_PER_LINE):
        lines.append(" " + " ".join(names[i:i + NAMES_PER_LINE]))
    return " \\\n".join(lines)


def objects_makefile(n, style):
    objs = ["obj%d.o" % i for i in range(n)]
    parts = []
    if style == "macros":
        parts.extend("SRC%d = obj%d.c\n" % (i, i) for i in range(n))
        parts.append("\n")
    parts.append("all: \\\n" + dependency_lines(objs) + "\n\ttouch all\n\n")
    if style == "suffix":
        parts.append(".SUFFIXES: .o .c\n.c.o:\n\tcc -c $< -o $@\n")
    elif style == "macros":
        parts.extend("obj%d.o: $(SRC%d)\n\tcc -c $(SRC%d) -o obj%d.o\n" % (i, i, i, i)
                     for i in range(n))
    else:
        parts.extend("obj%d.o: obj%d.c\n\tcc -c obj%d.c -o obj%d.o\n" % (i, i, i, i)
                     for i in range(n))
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


class Case:
    def __init__(self, name, size, folder, top, floor_args=(), make_codes=(0,)):
        self.name = name
        self.size = size
        self.folder = folder
        self.top = top                  # the file that must keep its stamp, or None
        self.floor_args = list(floor_args)
        self.make_codes = make_codes    # GNU make's expected exit statuses


def generate(case, size, out):
    folder = os.path.join(out, "%s-%d" % (case, size))
    if case == "chain":
        # t<size> is the oldest leaf; every target is two seconds newer than
        # its dependency, so no two neighbours share a two-second stamp.
        files = [("t%d" % i, BASE_TIME - 2 * i) for i in range(size + 1)]
        prepare(folder, chain_makefile(size), files)
        return Case(case, size, folder, "t0")
    if case == "append":
        prepare(folder, append_makefile(size), [("all", BASE_TIME)])
        return Case(case, size, folder, "all")
    if case == "empty":
        prepare(folder, "", [])
        return Case(case, size, folder, None, make_codes=(2,))
    files = []
    for i in range(size):
        files.append(("obj%d.c" % i, BASE_TIME - 3600))
        files.append(("obj%d.o" % i, BASE_TIME - 1800))
    files.append(("all", BASE_TIME))
    style = "explicit" if case == "small" else case
    prepare(folder, objects_makefile(size, style), files)
    floor_args = ["--infer", ".o=.c"] if case == "suffix" else []
    return Case(case, size, folder, "all", floor_args)


# --- Running the programs --------------------------------------------------

def child_env():
    env = dict(os.environ)
    # Neither tool should pick up flags of an enclosing make run.
    for name in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES", "GNUMAKEFLAGS"):
        env.pop(name, None)
    # A fixed zone: both tools see the same local time.
    env["TZ"] = "UTC"
    return env


def describe_status(code):
    if code < 0:
        try:
            return signal.Signals(-code).name
        except ValueError:
            return "signal %d" % -code
    return "exit %d" % code


def run_checked(argv, cwd, env, codes):
    """Run argv once with its output kept; returns None or what went wrong."""
    proc = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if proc.returncode in codes:
        return None
    tail = "\n".join(proc.stdout.decode("utf-8", "replace").strip().splitlines()[-5:])
    return "%s\n%s" % (describe_status(proc.returncode), tail)


def timed_run(argv, env):
    """Wall seconds of one run of argv in the current folder, output discarded.

    posix_spawn starts the program with the least work on this side, so that
    even a start-up of a millisecond is measured without much of Python in it.
    """
    null = os.open(os.devnull, os.O_RDWR)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                   (os.POSIX_SPAWN_DUP2, null, 2)]
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
        os.waitpid(pid, 0)
        return time.perf_counter() - start
    finally:
        os.close(null)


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
    """(max RSS in KiB, exact) of one run of argv.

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
        _, _, usage = os.wait4(proc.pid, 0)
        return usage.ru_maxrss, False
    script = '"$@" </dev/null >/dev/null 2>&1 & echo $!'
    sh = subprocess.Popen(["/bin/sh", "-c", script, "sh"] + argv, cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    pid_text, _ = sh.communicate()
    _, _, usage = os.wait4(int(pid_text.decode().strip()), 0)
    return usage.ru_maxrss, True


def stat_calls(strace, argv, cwd, env):
    """The stat-family system calls of one run (all threads), or None."""
    if strace is None:
        return None
    with tempfile.NamedTemporaryFile(prefix="strace-", suffix=".txt") as out:
        subprocess.run([strace, "-f", "-c", "-e", "trace=%stat,%lstat,%fstat", "-o", out.name] + argv,
                       cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = open(out.name, encoding="utf-8", errors="replace").read()
    calls = 0
    for line in text.splitlines():
        fields = line.split()
        # "% time  seconds  usecs/call  calls  [errors]  syscall"
        if len(fields) >= 5 and fields[-1] != "total" and fields[3].isdigit():
            calls += int(fields[3])
    return calls


def set_processors(cpus):
    """Pin this script, and so every program it starts, to these processors."""
    os.sched_setaffinity(0, cpus)


def measure_times(progs, runs, env):
    """Paired rounds: each round runs every program once, the order turned
    round from one round to the next so that a drifting machine weighs on
    all alike. Returns {name: [seconds per round]}."""
    times = {name: [] for name, _ in progs}
    for i in range(runs + 1):
        order = progs if i % 2 == 0 else list(reversed(progs))
        round_times = {name: timed_run(argv, env) for name, argv in order}
        if i > 0:  # the first round warms the caches
            for name in round_times:
                times[name].append(round_times[name])
    return times


def median_ratio(a, b):
    if not a or not b:
        return None
    return statistics.median(x / y for x, y in zip(a, b) if y > 0)


# --- Reporting ---------------------------------------------------------------

def fmt_s(values):
    if isinstance(values, str):
        return values
    return "%.4f" % statistics.median(values) if values else "-"


def fmt_ratio(value):
    return "%.2f" % value if value is not None else "-"


def fmt_count(value):
    return "{:,}".format(value) if isinstance(value, int) else (value or "-")


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    def line(cells):
        return "  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w)
                         for i, (c, w) in enumerate(zip(cells, widths)))
    print(line(header))
    print("-" * len(line(header)))
    for row in rows:
        print(line(row))
    print()
    sys.stdout.flush()


def growth_per_doubling(points):
    """For neighbouring sizes, (time ratio) ** (1 / doublings); points (size, seconds)."""
    steps = []
    for (size_a, a), (size_b, b) in zip(points, points[1:]):
        if a and b and a > 0 and size_b > size_a:
            doublings = math.log2(size_b / size_a)
            steps.append("%d->%d %.2f" % (size_a, size_b, (b / a) ** (1 / doublings)))
    return ", ".join(steps) if steps else "-"


# --- Set-up --------------------------------------------------------------------

def find_binary(path_or_name):
    if os.sep in path_or_name:
        path = os.path.abspath(path_or_name)
        return path if os.access(path, os.X_OK) and os.path.isfile(path) else None
    found = shutil.which(path_or_name)
    return os.path.abspath(found) if found else None


def build_floor(out, compiler):
    """Compile bench/floor.cc into the scratch folder when it is out of date."""
    binary = os.path.join(out, "floor")
    if (os.path.exists(binary)
            and os.path.getmtime(binary) >= os.path.getmtime(FLOOR_SOURCE)):
        return binary
    cxx = shutil.which(compiler)
    if cxx is None:
        return None
    os.makedirs(out, exist_ok=True)
    proc = subprocess.run([cxx, "-std=c++20", "-O2", "-o", binary, FLOOR_SOURCE],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if proc.returncode != 0:
        sys.stderr.write(proc.stdout.decode("utf-8", "replace"))
        return None
    return binary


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


def parse_list(text, convert=str):
    return [convert(x) for x in text.replace(",", " ").split() if x]


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cases", default=",".join(DEFAULT_CASES),
                    help="comma-separated cases, of %s (default: %%(default)s)" % ", ".join(CASES))
    ap.add_argument("--sizes", default="50000",
                    help="object counts for the explicit, suffix and macros cases "
                         "(default: %(default)s)")
    ap.add_argument("--small", type=int, default=1000,
                    help="object count of the small case (default: %(default)s)")
    ap.add_argument("--depth", type=int, default=100000,
                    help="length of the chain case (default: %(default)s)")
    ap.add_argument("--appends", default="10000,40000,160000",
                    help="append counts for the append case (default: %(default)s)")
    ap.add_argument("--make-appends", type=int, default=10000, metavar="N",
                    help="measure GNU make on the append case only up to N appends: it "
                         "copies the whole value on each append (default: %(default)s)")
    ap.add_argument("--runs", type=int, default=5,
                    help="counted rounds per case and processor count, after one warm-up "
                         "round (default: %(default)s)")
    ap.add_argument("--startup-runs", type=int, default=51,
                    help="counted rounds of the empty case (default: %(default)s)")
    ap.add_argument("--cpus", default="2,1",
                    help="processor counts to measure with: 2, 1 or both (default: %(default)s)")
    ap.add_argument("--vanto", default=DEFAULT_VANTO,
                    help="vanto binary (default: build/vanto of this repository)")
    ap.add_argument("--make", default="make", help="GNU make binary (default: %(default)s)")
    ap.add_argument("--cxx", default="c++", help="compiler for the floor program (default: %(default)s)")
    ap.add_argument("--no-strace", action="store_true", help="leave out the stat counts")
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
    cpu_counts = parse_list(args.cpus, int)
    if (args.runs < 1 or args.startup_runs < 1 or args.depth < 1 or args.small < 1
            or any(s < 1 for s in sizes + appends)):
        ap.error("--runs, --startup-runs, --depth, --small, --sizes and --appends must be positive")
    if any(c not in (1, 2) for c in cpu_counts):
        ap.error("--cpus takes 1 and 2")

    out = os.path.abspath(args.out)
    vanto = find_binary(args.vanto)
    make = find_binary(args.make)
    floor = build_floor(out, args.cxx)
    strace = None if args.no_strace else shutil.which("strace")
    allowed = sorted(os.sched_getaffinity(0))
    cpu_sets = {}
    for count in cpu_counts:
        if len(allowed) >= count:
            cpu_sets[count] = set(allowed[:count])
        else:
            print("(only %d processor(s) allowed: no %d-processor figures)" % (len(allowed), count))
    print("vanto:  %s" % (vanto or "missing (%s)" % args.vanto))
    print("make:   %s" % (make or "missing (%s)" % args.make))
    print("floor:  %s" % (floor or "missing (could not compile %s)" % FLOOR_SOURCE))
    print("strace: %s" % (strace or "missing (no stat counts)"))
    print("stack:  %s" % raise_stack_limit(args.stack))
    print("runs:   1 warm-up + %d counted rounds per case and processor count "
          "(%d for empty); seconds are medians of wall time, ratios medians of "
          "the round-by-round ratios" % (args.runs, args.startup_runs))
    for count, cpus in sorted(cpu_sets.items(), reverse=True):
        print("cpus:   %d processor(s): %s" % (count, ",".join(map(str, sorted(cpus)))))
    print()
    sys.stdout.flush()

    jobs = []
    for case in cases:
        if case == "chain":
            jobs.append((case, args.depth))
        elif case == "append":
            jobs.extend((case, n) for n in appends)
        elif case == "small":
            jobs.append((case, args.small))
        elif case == "empty":
            jobs.append((case, 0))
        else:
            jobs.extend((case, size) for size in sizes)

    env = child_env()
    time_rows, resource_rows, append_points = [], [], {"vanto": [], "make": []}
    home = os.getcwd()
    for case_name, size in jobs:
        case = generate(case_name, size, out)
        progs = []
        argv_of = {
            "vanto": [vanto, "-r", "-f", "Makefile"] if vanto else None,
            "make": [make, "-r", "-f", "Makefile"] if make else None,
            "floor": [floor] + case.floor_args + ["Makefile"] if floor else None,
        }
        if case_name == "append" and size > args.make_appends:
            argv_of["make"] = None
        failed = {}
        top_path = os.path.join(case.folder, case.top) if case.top else None
        before = os.stat(top_path).st_mtime_ns if top_path else None
        for name in ("vanto", "make", "floor"):
            argv = argv_of[name]
            if argv is None:
                continue
            codes = case.make_codes if name == "make" else (0,)
            problem = run_checked(argv, case.folder, env, codes)
            if problem:
                sys.stderr.write("%s in %s: %s\n" % (name, case.folder, problem))
                failed[name] = problem.splitlines()[0]
                continue
            progs.append((name, argv))
        if top_path and os.stat(top_path).st_mtime_ns != before:
            sys.stderr.write("%s: %s changed although everything was up to date\n"
                             % (case.folder, case.top))

        runs = args.startup_runs if case_name == "empty" else args.runs
        per_cpus = {}
        os.chdir(case.folder)
        try:
            for count, cpus in cpu_sets.items():
                set_processors(cpus)
                per_cpus[count] = measure_times(progs, runs, env)
        finally:
            set_processors(set(allowed))
            os.chdir(home)

        def cell(count, name):
            if name in failed:
                return failed[name]
            if count not in per_cpus or name not in per_cpus[count]:
                return "-"
            return fmt_s(per_cpus[count][name])

        def ratio(count, a, b):
            t = per_cpus.get(count, {})
            return fmt_ratio(median_ratio(t.get(a), t.get(b)))

        time_rows.append([case_name, str(size),
                          cell(2, "vanto"), cell(2, "make"), ratio(2, "vanto", "make"),
                          cell(1, "vanto"), cell(1, "make"), cell(1, "floor"),
                          ratio(1, "vanto", "make"), ratio(1, "vanto", "floor")])
        if case_name == "append":
            for name in ("vanto", "make"):
                t = per_cpus.get(max(per_cpus) if per_cpus else 0, {}).get(name)
                append_points[name].append((size, statistics.median(t) if t else None))

        rss, stats = {}, {}
        for name, argv in progs:
            if name != "floor":
                rss[name] = peak_rss(argv, case.folder, env)
            stats[name] = stat_calls(strace, argv, case.folder, env)

        def mib(name):
            if name not in rss:
                return failed.get(name, "-")
            kib, exact = rss[name]
            return ("" if exact else ">") + "%.1f" % (kib / 1024.0)

        rss_ratio = (fmt_ratio(rss["vanto"][0] / rss["make"][0])
                     if "vanto" in rss and "make" in rss else "-")
        resource_rows.append([case_name, str(size), mib("vanto"), mib("make"), rss_ratio,
                              fmt_count(stats.get("vanto")), fmt_count(stats.get("make")),
                              fmt_count(stats.get("floor"))])
        print("%s %d done" % (case_name, size), file=sys.stderr)

    print("Time: seconds (median) and vanto's ratios (median of the rounds)")
    print_table(["case", "size", "2cpu vanto", "make", "v/make",
                 "1cpu vanto", "make", "floor", "v/make", "v/floor"], time_rows)
    print("Peak memory (max RSS, MiB) and stat calls (strace -f -c, all threads)")
    print_table(["case", "size", "vanto MiB", "make MiB", "v/make",
                 "vanto stats", "make stats", "floor stats"], resource_rows)
    if len(append_points["vanto"]) > 1:
        print("append: growth of the time per doubling of the appends (2 linear, 4 quadratic)")
        print("  vanto: %s" % growth_per_doubling(append_points["vanto"]))
        print("  make:  %s" % growth_per_doubling(append_points["make"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
