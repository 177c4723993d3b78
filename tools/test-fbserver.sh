#!/usr/bin/env bash
# A Firebird server for the tests, on a free loopback port.
#   eval "$(tools/test-fbserver.sh start DIR)"   starts it; prints the variables to export
#   tools/test-fbserver.sh stop DIR              stops it
# DIR keeps its process id and log. The SYSDBA password is set through the
# embedded security database before the server starts (nothing else may hold it).
set -euo pipefail
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
mkdir -p "$dir"

# Ends the server: it is asked first; one that has not ended after 5 s (it can
# hang in its own shutdown) is killed, so that no test server outlives its run.
end_server() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
}

case "$cmd" in
start)
  server=/usr/sbin/firebird
  security=/var/lib/firebird/3.0/system/security3.fdb
  [ -x "$server" ] || { echo "no Firebird server at $server" >&2; exit 1; }
  # A server of ours left over from an interrupted run holds the security database.
  if [ -f "$dir/pid" ]; then end_server "$(cat "$dir/pid")"; rm -f "$dir/pid"; fi
  password="t$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
  if ! printf "create or alter user SYSDBA password '%s';\ncommit;\n" "$password" \
      | isql-fb -q -user SYSDBA "$security" >"$dir/isql.log" 2>&1 || grep -q -i error "$dir/isql.log"; then
    echo "cannot set the SYSDBA password in $security:" >&2; cat "$dir/isql.log" >&2; exit 1
  fi
  port=""
  for p in $(seq 30550 30650); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then port=$p; break; fi
  done
  [ -n "$port" ] || { echo "no free port for the Firebird server" >&2; exit 1; }
  "$server" -p "$port" >"$dir/server.log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 1 50); do
    if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
      echo "export RDX_TEST_FB_SERVER=localhost/$port ISC_PASSWORD=$password ISC_USER=SYSDBA"
      exit 0
    fi
    sleep 0.1
  done
  echo "the Firebird server did not start:" >&2; cat "$dir/server.log" >&2
  kill "$(cat "$dir/pid")" 2>/dev/null || true
  exit 1
  ;;
stop)
  if [ -f "$dir/pid" ]; then end_server "$(cat "$dir/pid")"; rm -f "$dir/pid"; fi
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
