#!/bin/sh
# Builds example/distcc with vanto through a distcc server on loopback and
# checks that every compile went to the server: the server's log shows one
# finished compile for each source, the client may not fall back to a local
# compile, and the program that comes out prints its facts. The server is
# started here, on a free port, with its own log and pid files, and stopped
# here whatever happens; each step has a time limit.
#
# Usage: distcc_test.sh BUILD_DIR SOURCE_DIR [WORK_DIR]
#   BUILD_DIR holds vanto and its default.mak; WORK_DIR (default: a new
#   temporary folder) is emptied first.
set -eu

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/vanto-distcc.XXXXXX")}

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

for program in distcc distccd gcc; do
  command -v "$program" > /dev/null || fail "$program is not installed"
done

rm -rf "$work"
mkdir -p "$work/server" "$work/client"
# The server drops root for another user, which must reach its folder.
chmod 755 "$work"
server_user=
if [ "$(id -u)" -eq 0 ]; then
  server_user=nobody
  chown "$server_user" "$work/server"
fi
log="$work/server/distccd.log"
pidfile="$work/server/distccd.pid"

daemon=
stop_server() {
  if [ -n "$daemon" ]; then
    kill "$daemon" 2> /dev/null || :
    wait "$daemon" 2> /dev/null || :
    daemon=
  fi
}
trap stop_server EXIT
trap 'stop_server; exit 1' HUP INT TERM

# Ports are tried from a point that differs from run to run until the server
# gets one; the server stays in the foreground of a time limit, so that it
# cannot outlive this test even if the test is killed without its traps.
port=
try=$(( 20000 + $$ % 20000 ))
last=$(( try + 20 ))
while [ -z "$port" ] && [ "$try" -lt "$last" ]; do
  rm -f "$log" "$pidfile"
  timeout 300 distccd --daemon --no-detach ${server_user:+--user "$server_user"} \
    --allow 127.0.0.1 --listen 127.0.0.1 --port "$try" \
    --log-file "$log" --log-level info --pid-file "$pidfile" < /dev/null &
  daemon=$!
  waited=0
  while [ "$waited" -lt 50 ]; do
    if grep -q "listening on 127.0.0.1:$try\$" "$log" 2> /dev/null && [ -s "$pidfile" ]; then
      port=$try
      break
    fi
    kill -0 "$daemon" 2> /dev/null || break
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ -z "$port" ]; then
    stop_server
    try=$((try + 1))
  fi
done
[ -n "$port" ] || fail "no distcc server could be started on loopback: $(cat "$log" 2> /dev/null)"
server_pid=$(cat "$pidfile")
echo "--- distccd listening on 127.0.0.1:$port"

cp -R "$source/example/distcc" "$work/project"
cd "$work/project"
rm -f facts ./*.o

# No fallback to a local compile and no local retry of a failed one: either
# would hide a server that does not work.
status=0
timeout 120 env PATH="$build:$PATH" MAKEFLAGS=-u0 \
  DISTCC_HOSTS="127.0.0.1:$port/4" DISTCC_DIR="$work/client" \
  DISTCC_FALLBACK=0 DISTCC_SKIP_LOCAL_RETRY=1 DISTCC_BACKOFF_PERIOD=0 \
  vanto -j4 "CC=distcc gcc" > "$work/build.log" 2>&1 || status=$?
cat "$work/build.log"
[ "$status" -eq 0 ] || fail "the build ended with status $status; the server's log:
$(cat "$log")"

echo "--- the program"
expected="primes below 1000: 168
fibonacci(30): 832040
gcd(1071, 462): 21
collatz steps from 27: 111
triangle(100): 5050"
actual=$(timeout 10 ./facts) || fail "facts failed"
[ "$actual" = "$expected" ] || fail "facts printed
$actual"

echo "--- the server's log"
# The server writes a compile's summary after it has sent the object back,
# so the last lines may come a moment after the build has ended.
sources=$(ls ./*.c | sed 's|^\./||')
count=$(echo "$sources" | wc -l)
waited=0
while [ "$(grep -c ' COMPILE_OK ' "$log")" -lt "$count" ] && [ "$waited" -lt 100 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
grep ' COMPILE_OK ' "$log"
for file in $sources; do
  [ "$(grep -c " COMPILE_OK .* $file\$" "$log")" -eq 1 ] ||
    fail "the server's log does not show one compile of $file"
done
[ "$(grep -c ' COMPILE_OK ' "$log")" -eq "$count" ] || fail "the server compiled more than the $count sources"
grep -q "^distcc gcc .*-c -o facts.o facts.c\$" "$work/build.log" || fail "the compiles did not use CC"

stop_server
! kill -0 "$server_pid" 2> /dev/null || fail "the server ($server_pid) is still running"
rm -rf "$work"
echo "PASS: $count compiles on the distcc server"
