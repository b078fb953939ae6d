#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, on a free loopback port:
#   postgres.sh start STATE   initdb into a temporary folder and start it; STATE/url then
#                             holds "postgresql://postgres@127.0.0.1:PORT/" (add a database name)
#   postgres.sh stop STATE    stop it and remove its files
#   postgres.sh halt STATE    stop it (a fast shutdown: its connections are ended), keeping its files
#   postgres.sh resume STATE  start it again after halt, on the same port
#   postgres.sh freeze STATE  stop all its processes where they stand (SIGSTOP): a server that hangs
#   postgres.sh thaw STATE    let them go on
# PostgreSQL refuses to run as root, so as root it runs as the postgres system user.
# Made for speed, not safety: no fsync, trust authentication on loopback only.
set -euo pipefail
cmd=$1 state=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "postgres.sh: PostgreSQL's server programs are missing (apt-get install postgresql-15)" >&2; exit 1; }
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

launch() { # DIR PORT
  as_pg "$bin/pg_ctl" -D "$1/data" -w -t 60 -l "$1/server.log" -o \
    "-p $2 -k $1 -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
    start >/dev/null
}

# Sends a signal to the server and every process it started.
signal_all() { # SIGNAL
  local main
  main=$(head -n 1 "$(cat "$state/dir")/data/postmaster.pid")
  kill "-$1" "$main"
  pkill "-$1" -P "$main" || true
}

stop() {
  [ -f "$state/dir" ] || return 0
  local dir
  dir=$(cat "$state/dir")
  [ -f "$dir/data/postmaster.pid" ] && { signal_all CONT 2>/dev/null || true; }
  as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir" "$state"
}

case $cmd in
start)
  stop
  mkdir -p "$state"
  dir=$(mktemp -d /tmp/tk-postgres.XXXXXX)
  echo "$dir" >"$state/dir"
  [ "$(id -u)" = 0 ] && chown postgres: "$dir"
  as_pg "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  for try in 1 2 3 4 5 6 7 8; do
    # Below the range of outgoing connections' ports (32768 on), so that no connection
    # can hold it while the server is stopped and started again.
    port=$((20000 + RANDOM % 12000))
    # Taken when something answers there.
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    if launch "$dir" "$port"; then
      echo "$port" >"$state/port"
      echo "postgresql://postgres@127.0.0.1:$port/" >"$state/url"
      exit 0
    fi
  done
  cat "$dir/server.log" >&2
  exit 1
  ;;
stop) stop ;;
halt) as_pg "$bin/pg_ctl" -D "$(cat "$state/dir")/data" -m fast -w stop >/dev/null ;;
resume) launch "$(cat "$state/dir")" "$(cat "$state/port")" || { tail -n 5 "$(cat "$state/dir")/server.log" >&2; exit 1; } ;;
freeze) signal_all STOP ;;
thaw) signal_all CONT ;;
*) echo "usage: postgres.sh start|stop|halt|resume|freeze|thaw STATE" >&2; exit 2 ;;
esac
