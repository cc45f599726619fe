#!/bin/sh
# Installs the build into a staging folder as a packager does (a prefix and
# DESTDIR) and checks the installed tool: the files and where they go, a C
# program built by a makefile of two lines with the installed rules alone,
# the bundled example run as the manual says, and the uninstall through the
# install manifest.
#
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR WORK_DIR
set -eu
cmake=$1
build=$2
source=$3
work=$4

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"

# `cmake --install` writes install_manifest.txt into the build folder; keep
# the one a real install may have left there.
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then cp "$manifest" "$work/manifest.saved"; fi
DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /opt/vanto > "$work/install.log"
mv "$manifest" "$work/install_manifest.txt"
if [ -f "$work/manifest.saved" ]; then mv "$work/manifest.saved" "$manifest"; fi

root="$work/stage/opt/vanto"
bin="$root/bin"

echo "--- layout"
expected="bin/default.mak
bin/vanto
share/doc/vanto/LICENSE
share/doc/vanto/README.md
share/doc/vanto/doc/differences.md
share/doc/vanto/doc/manual.md
share/man/man1/vanto.1"
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files are
$actual"
[ -x "$bin/vanto" ] || fail "bin/vanto is not executable"
cmp -s "$bin/default.mak" "$source/rules/posix.mak" || fail "bin/default.mak is not rules/posix.mak"
cmp -s "$root/share/man/man1/vanto.1" "$source/doc/vanto.1" || fail "the manual page differs"

# The installed program, found along a PATH that holds its bin/ and the
# system's folders only.
vanto() {
  env -i PATH="$bin:/usr/bin:/bin" HOME="$work" MAKEFLAGS=-u0 vanto "$@"
}

echo "--- a makefile of two lines"
mkdir "$work/prog"
cd "$work/prog"
printf 'prog: prog.o util.o\n\t$(CC) -o prog prog.o util.o\n' > Makefile
printf '#include <stdio.h>\nconst char *util(void);\nint main(void) { puts(util()); return 0; }\n' > prog.c
printf 'const char *util(void) { return "util says hello"; }\n' > util.c
out=$(vanto)
expected="cc    -c -o prog.o prog.c
cc    -c -o util.o util.c
cc -o prog prog.o util.o"
[ "$out" = "$expected" ] || fail "the two-line makefile printed
$out"
[ "$(./prog)" = "util says hello" ] || fail "prog does not run"

echo "--- the example"
cp -R "$source/example" "$work/example"
cd "$work/example"
vanto > "$work/example-first.log" 2>&1 || fail "example: $(cat "$work/example-first.log")"
[ "$(./hello)" = "Hello, world!" ] || fail "example: hello does not greet"
[ "$(cat greeting.txt)" = "$(cat banner.txt; echo 'Hello, world!')" ] || fail "example: greeting.txt"
grep -q '^bundle: 9 files in hello-sources.txt (names read from VANTO\.\$\$\$)$' "$work/example-first.log" ||
  fail "example: no response file for ./bundle: $(cat "$work/example-first.log")"
grep -q '^=== libgreet/greet.c$' hello-sources.txt || fail "example: hello-sources.txt"
[ ! -e 'VANTO.$$$' ] || fail "example: the response file is left behind"
[ -f libgreet/libgreet.a ] || fail "example: the nested make made no library"
out=$(vanto 2>&1)
[ -z "$out" ] || fail "example: a second run is not quiet:
$out"
vanto clean > /dev/null
[ "$(find . | LC_ALL=C sort)" = "$(cd "$source/example" && find . | LC_ALL=C sort)" ] ||
  fail "example: clean leaves other files than the example's"

echo "--- uninstall"
# The manifest names the files without DESTDIR.
while IFS= read -r file || [ -n "$file" ]; do rm -- "$work/stage$file"; done < "$work/install_manifest.txt"
[ -z "$(find "$root" -type f)" ] || fail "files remain after the uninstall: $(find "$root" -type f)"

echo "all checks passed"
