#!/usr/bin/env python3
"""Time whole builds of a generated C project by vanto and GNU make at -jN.

The script writes a C project into a scratch folder (bench/out/cproject/
unless --out says otherwise): --files sources of --functions functions
each, two headers that every source includes, a main.c that calls one
function of each source and prints a checksum, and one makefile that both
makes read as it stands (a `.c.o` suffix rule, the objects in a macro, one
link). The builds are compile-bound: each source takes the compiler a
noticeable time at -O2, the make's own work is small beside it.

For each job count of --jobs (default 1, 2 and the processors this process
may use; a count given twice is measured once) it runs rounds: each round
builds the project from clean with `vanto -r -jN` and with `make -r -jN`,
in turn, the order turned round from one round to the next. The objects and
the program are removed before every build, outside the timed part. At
-j1 neither make is given a -j option: both take -j1 to mean a run without
it. The first round warms the caches and is not counted.

Before the rounds, each make builds the project once with its output kept,
at the largest job count: the build must succeed, the program must run, and both makes' programs must
be the same bytes and print the same line.

The table gives each make's median wall time and the median of the
round-by-round ratios vanto / make (below 1, vanto is faster), with the
load average of the machine before and after, since other work on it
weighs on every figure.
"""

import argparse
import glob
import os
import subprocess
import sys

from run import (DEFAULT_OUT, DEFAULT_VANTO, child_env, describe_status, find_binary,
                 fmt_ratio, fmt_s, median_ratio, parse_list, print_table, timed_run)

# --- The project -------------------------------------------------------------

HEADER_COMMON = """\
/* Shared by every source: the library headers a real project includes, two
   small helpers and the function of each source. */
#ifndef COMMON_H
#define COMMON_H
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

static inline unsigned rotate(unsigned x, unsigned n)
{
    return (x << (n & 31)) | (x >> ((32 - n) & 31));
}

static inline unsigned mix(unsigned x, unsigned k)
{
    x ^= x >> 16;
    x *= k | 1u;
    x ^= x >> 13;
    return x;
}

%(prototypes)s
#endif
"""

HEADER_CONFIG = """\
/* Settings of the generated project. */
#define ROUNDS 16
"""

STEP = """
static unsigned step_%(k)d(unsigned x)
{
    unsigned acc = x ^ %(seed)du;
    for (int r = 0; r < ROUNDS; ++r) {
        switch ((acc + r) & 7) {
        case 0: acc = rotate(acc, %(shift)d) + table[r & 15]; break;
        case 1: acc ^= acc >> %(small)d; acc *= %(odd)du; break;
        case 2: acc += mix(acc, %(mul)du); break;
        case 3: acc = (acc << 3) - acc + table[(acc >> 4) & 15]; break;
        case 4: acc ^= table[(r * %(stride)d) & 15] * %(odd)du; break;
        case 5: acc = acc %% %(modulus)du + acc / %(divisor)du; break;
        case 6: acc = rotate(acc ^ %(mul)du, (acc & 15) + 1); break;
        default: acc += (unsigned)r * %(stride)du; break;
        }
    }
    return acc;
}
"""


def function_name(i):
    return "f%03d" % i


def source_text(i, functions):
    """Source i: a table, `functions` static steps and the function that
    chains them. The constants differ from source to source, so that no
    two sources compile to the same code."""
    parts = ['#include "common.h"\n#include "config.h"\n\n',
             "static const unsigned table[16] = {%s};\n" %
             ", ".join("%du" % ((i * 2654435761 + j * 40503 + 1) % 2**32) for j in range(16))]
    for k in range(functions):
        n = i * functions + k
        parts.append(STEP % {"k": k, "seed": (0x9E3779B9 * (n + 1)) % 2**32,
                             "shift": n % 31 + 1, "small": n % 13 + 3,
                             "odd": (2 * n + 0x45D9F3B) | 1, "mul": n * 7 + 1,
                             "stride": n % 29 + 3, "modulus": 1000 + n % 997,
                             "divisor": n % 89 + 2})
    parts.append("\nunsigned %s(unsigned seed)\n{\n    unsigned acc = seed;\n" % function_name(i))
    parts.extend("    acc = step_%d(acc);\n" % k for k in range(functions))
    parts.append("    return acc;\n}\n")
    return "".join(parts)


def main_text(files):
    calls = "".join("    acc = %s(acc);\n" % function_name(i) for i in range(files))
    return ('#include <stdio.h>\n\n#include "common.h"\n\nint main(void)\n{\n'
            "    unsigned acc = 1;\n%s    printf(\"checksum %%u\\n\", acc);\n"
            "    return 0;\n}\n" % calls)


def makefile_text(files, cc, cflags):
    objects = ["main.o"] + ["%s.o" % function_name(i) for i in range(files)]
    lines = [" ".join(objects[i:i + 10]) for i in range(0, len(objects), 10)]
    return ("# A generated C project: %d sources and main.c, two headers, one program.\n"
            "CC = %s\nCFLAGS = %s\n\n"
            "OBJS = %s\n\n"
            "prog: $(OBJS)\n\t$(CC) -o prog $(OBJS)\n\n"
            "$(OBJS): common.h config.h\n\n"
            ".SUFFIXES: .o .c\n.c.o:\n\t$(CC) $(CFLAGS) -c -o $@ $<\n\n"
            "clean:\n\trm -f prog $(OBJS)\n"
            % (files, cc, cflags, " \\\n  ".join(lines)))


def write_if_changed(path, text):
    """Writes text unless the file holds it already, so that a second call
    with the same settings leaves the stamps alone."""
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w") as f:
        f.write(text)


def generate(folder, files, functions, cc, cflags):
    os.makedirs(folder, exist_ok=True)
    for stale in glob.glob(os.path.join(folder, "f*.c")):
        if int(os.path.basename(stale)[1:-2]) >= files:
            os.remove(stale)
    prototypes = "".join("unsigned %s(unsigned seed);\n" % function_name(i) for i in range(files))
    write_if_changed(os.path.join(folder, "common.h"), HEADER_COMMON % {"prototypes": prototypes})
    write_if_changed(os.path.join(folder, "config.h"), HEADER_CONFIG)
    for i in range(files):
        write_if_changed(os.path.join(folder, function_name(i) + ".c"), source_text(i, functions))
    write_if_changed(os.path.join(folder, "main.c"), main_text(files))
    write_if_changed(os.path.join(folder, "Makefile"), makefile_text(files, cc, cflags))


def clean(folder):
    for path in glob.glob(os.path.join(folder, "*.o")) + [os.path.join(folder, "prog")]:
        if os.path.exists(path):
            os.remove(path)


# --- Running -----------------------------------------------------------------

def make_argv(binary, jobs):
    return [binary, "-r"] + (["-j%d" % jobs] if jobs > 1 else [])


def checked_build(name, binary, folder, jobs, env):
    """Builds once from clean with the output kept; returns (product bytes,
    program output) or raises SystemExit with what went wrong."""
    clean(folder)
    argv = make_argv(binary, jobs)
    proc = subprocess.run(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if proc.returncode != 0:
        tail = "\n".join(proc.stdout.decode("utf-8", "replace").strip().splitlines()[-5:])
        sys.exit("%s: %s failed (%s)\n%s" % (name, " ".join(argv), describe_status(proc.returncode), tail))
    prog = os.path.join(folder, "prog")
    run = subprocess.run([prog], stdout=subprocess.PIPE, check=False)
    if run.returncode != 0:
        sys.exit("%s: the program it built fails (%s)" % (name, describe_status(run.returncode)))
    with open(prog, "rb") as f:
        return f.read(), run.stdout


def measure(progs, folder, jobs, runs, env):
    """Paired rounds from clean, as in run.py, in the project's folder;
    {name: [seconds per round]}. A build that leaves no program ends the
    script."""
    times = {name: [] for name, _ in progs}
    home = os.getcwd()
    os.chdir(folder)
    try:
        for i in range(runs + 1):
            order = progs if i % 2 == 0 else list(reversed(progs))
            for name, binary in order:
                clean(folder)
                argv = make_argv(binary, jobs)
                seconds = timed_run(argv, env)
                if not os.path.exists("prog"):
                    sys.exit("%s: %s built no program" % (name, " ".join(argv)))
                if i > 0:
                    times[name].append(seconds)
    finally:
        os.chdir(home)
    return times


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def main():
    processors = len(os.sched_getaffinity(0))
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--files", type=int, default=200,
                    help="sources besides main.c (default: %(default)s)")
    ap.add_argument("--functions", type=int, default=8,
                    help="functions in each source, the size of a compile (default: %(default)s)")
    ap.add_argument("--jobs", default="1,2,%d" % processors,
                    help="job counts to measure (default: %(default)s, the last being "
                         "the processors this process may use)")
    ap.add_argument("--runs", type=int, default=3,
                    help="counted rounds per job count, after one warm-up round "
                         "(default: %(default)s)")
    ap.add_argument("--vanto", default=DEFAULT_VANTO,
                    help="vanto binary (default: build/vanto of this repository)")
    ap.add_argument("--make", default="make", help="GNU make binary (default: %(default)s)")
    ap.add_argument("--cc", default="cc", help="C compiler (default: %(default)s)")
    ap.add_argument("--cflags", default="-O2", help="compiler flags (default: %(default)s)")
    ap.add_argument("--out", default=DEFAULT_OUT,
                    help="scratch folder; the project goes to its cproject/ (default: bench/out)")
    ap.add_argument("--generate-only", action="store_true",
                    help="write the project and stop (to time builds by other means)")
    args = ap.parse_args()

    jobs = list(dict.fromkeys(parse_list(args.jobs, int)))
    if args.files < 1 or args.functions < 1 or args.runs < 1 or any(j < 1 for j in jobs):
        ap.error("--files, --functions, --runs and --jobs must be positive")

    folder = os.path.join(os.path.abspath(args.out), "cproject")
    generate(folder, args.files, args.functions, args.cc, args.cflags)
    print("project: %s (%d sources and main.c, %d functions each)"
          % (folder, args.files, args.functions))
    if args.generate_only:
        return 0

    env = child_env()
    progs = []
    for name, path in (("vanto", args.vanto), ("make", args.make)):
        binary = find_binary(path)
        print("%-6s %s" % (name + ":", binary or "missing (%s)" % path))
        if binary:
            progs.append((name, binary))
    if not progs:
        sys.exit("neither make was found")
    print("runs:   1 warm-up + %d counted rounds per job count, each build from clean; "
          "seconds are medians of wall time, ratios medians of the round-by-round ratios"
          % args.runs)
    print("load:   %s before" % load())
    sys.stdout.flush()

    products = {name: checked_build(name, binary, folder, max(jobs), env) for name, binary in progs}
    if len(set(products.values())) > 1:
        sys.exit("the makes built different programs: %s"
                 % "; ".join("%s prints %r" % (n, p[1]) for n, p in products.items()))

    rows = []
    for count in jobs:
        times = measure(progs, folder, count, args.runs, env)
        rows.append(["-j%d" % count, fmt_s(times.get("vanto", [])), fmt_s(times.get("make", [])),
                     fmt_ratio(median_ratio(times.get("vanto"), times.get("make")))])
        print("-j%d done (load %s)" % (count, load()))
        sys.stdout.flush()
    clean(folder)

    print("load:   %s after" % load())
    print()
    print("Whole builds from clean: seconds (median) and vanto / make (median of the rounds)")
    print_table(["jobs", "vanto", "make", "v/make"], rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
