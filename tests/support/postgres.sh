#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, on a free loopback port:
#   postgres.sh start STATE   initdb into a temporary folder and start it; STATE/url then
#                             holds "postgresql://postgres@127.0.0.1:PORT/" (add a database name)
#   postgres.sh stop STATE    stop it and remove its files
# PostgreSQL refuses to run as root, so as root it runs as the postgres system user.
# Made for speed, not safety: no fsync, trust authentication on loopback only.
set -euo pipefail
cmd=$1 state=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "postgres.sh: PostgreSQL's server programs are missing (apt-get install postgresql-15)" >&2; exit 1; }
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

stop() {
  [ -f "$state/dir" ] || return 0
  local dir
  dir=$(cat "$state/dir")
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
    port=$((20000 + RANDOM % 40000))
    # Taken when something answers there.
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    if as_pg "$bin/pg_ctl" -D "$dir/data" -w -t 60 -l "$dir/server.log" -o \
      "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
      start >/dev/null; then
      echo "postgresql://postgres@127.0.0.1:$port/" >"$state/url"
      exit 0
    fi
  done
  cat "$dir/server.log" >&2
  exit 1
  ;;
stop) stop ;;
*) echo "usage: postgres.sh start|stop STATE" >&2; exit 2 ;;
esac
