#!/usr/bin/env bash
# The single Linux executable on a system that has nothing of Debian's but glibc: an
# empty root made here holding glibc's own files (the libc6 package), the CA bundle and
# the executable, with the kernel's /proc and /dev/null. In it the executable prints its
# version, starts without a window and answers its page's requests, and scans a small
# home with a Steam library in it.
#   tests/linux/single_executable.sh EXECUTABLE
# Needs root (chroot and mounts). Prints "single executable: N passed, M failed".
set -uo pipefail
exe=$(realpath "${1:?usage: single_executable.sh EXECUTABLE}")
root=$(mktemp -d)
passed=0
failed=0
pid=

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  umount "$root/proc" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "single executable: FAILED: $what" >&2
  fi
}
done_now() {
  echo "single executable: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# glibc's files and nothing else: every file and link of the libc6 package.
while read -r file; do
  if [ ! -d "$file" ] && { [ -f "$file" ] || [ -L "$file" ]; }; then
    mkdir -p "$root$(dirname "$file")"
    cp -a "$file" "$root$file" || { echo "single executable: can't copy $file" >&2; exit 1; }
  fi
done < <(dpkg -L libc6)
mkdir -p "$root/etc/ssl/certs" "$root/opt/tarnek" "$root/proc" "$root/dev" "$root/tmp" "$root/home/player"
chmod 1777 "$root/tmp"
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
cp "$exe" "$root/opt/tarnek/TarnekLauncher"
mknod -m 666 "$root/dev/null" c 1 3
mount -t proc proc "$root/proc"
# Nothing the executable could lean on: no C++ runtime, no OpenSSL, no libcurl.
others=$(find "$root" -path "$root/proc" -prune -o \( -name 'libstdc++*' -o -name 'libgcc_s*' -o -name 'libssl*' \
  -o -name 'libcrypto*' -o -name 'libcurl*' -o -name 'libsqlite*' \) -print)
check "the root holds no library but glibc's ($others)" test -z "$others"

chroot=$(command -v chroot)
in_root() { env -i HOME=/home/player PATH=/opt/tarnek "$chroot" "$root" /opt/tarnek/TarnekLauncher "$@"; }

version=$(in_root --version 2>&1)
check "--version prints the version (got: $version)" grep -qE '^TarnekLauncher [0-9a-z.]+$' <<<"$version"

# A small home: a Steam library with one game.
home=$root/home/player
steam=$home/.local/share/Steam/steamapps
mkdir -p "$steam" "$home/data"
printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"/home/player/.local/share/Steam"\n\t}\n}\n' >"$steam/libraryfolders.vdf"
printf '"AppState"\n{\n\t"appid"\t\t"440"\n\t"name"\t\t"Team Fortress 2"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"Team Fortress 2"\n}\n' \
  >"$steam/appmanifest_440.acf"
# No account server: nothing leaves the machine.
printf '{"server_url":"http://127.0.0.1:9","auto_scan":false}' >"$home/data/config.json"

# Starts the program in the root and signs its window in: origin and cookie.
start() {
  rm -f "$home/data/app.log"
  # Not through in_root: $! must be the program itself, not a subshell around it.
  env -i HOME=/home/player PATH=/opt/tarnek "$chroot" "$root" /opt/tarnek/TarnekLauncher --no-install --no-window \
    --data /home/player/data >"$root/tmp/out.log" 2>&1 &
  pid=$!
  link=
  for _ in $(seq 1 150); do
    link=$(grep -oE 'window link: \S+' "$home/data/app.log" 2>/dev/null | tail -n 1 | cut -d' ' -f3)
    [ -n "$link" ] && break
    sleep 0.1
  done
  check "it starts and logs its window link ($(cat "$root/tmp/out.log" "$home/data/app.log" 2>/dev/null | tail -n 5))" test -n "$link"
  [ -n "$link" ] || done_now
  origin=${link%%/boot*}
  cookie=$(curl -s -o /dev/null -D - "$link" | tr -d '\r' | sed -nE 's/^[Ss]et-[Cc]ookie: ([^;]+).*/\1/p' | head -n 1)
  check "the window link signs the window in" test -n "$cookie"
}
stop() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}
ask() { curl -s -H "Cookie: $cookie" -H 'X-TK: 1' "$@"; }

start
page=$(ask "$origin/")
check "it serves its page" grep -q '<div id="root"' <<<"$page"
info=$(ask "$origin/local/info")
check "/local/info answers with the version ($info)" test "$(jq -r .version <<<"$info")" = "${version#TarnekLauncher }"

scan=$(ask -X POST "$origin/local/scan" -o /dev/null -w '%{http_code}')
check "a scan runs (status $scan)" test "$scan" = 200
games=$(ask "$origin/local/games")
check "the scan found the home's game ($(head -c 300 <<<"$games"))" \
  test "$(jq -r 'map(select(.gid == "steam:440")) | .[0].title' <<<"$games" 2>/dev/null)" = "Team Fortress 2"
stop

# A system without certificates: an HTTPS call says so, rather than failing somewhere in TLS.
rm "$root/etc/ssl/certs/ca-certificates.crt"
printf '{"server_url":"https://127.0.0.1:9","auto_scan":false}' >"$home/data/config.json"
start
update=$(ask "$origin/local/update")
check "without certificates the update check says why ($update)" grep -q 'no TLS certificates found on this system' <<<"$update"
stop
done_now
