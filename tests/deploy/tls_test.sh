#!/usr/bin/env bash
# The deployment's nginx site (deploy/nginx/tarnek.conf) as users' TLS scanners see it:
# nginx serves the file as it is, with a self-signed certificate in place of the real one
# and loopback ports in place of 80 and 443, and testssl.sh checks its protocols, ciphers
# and headers. Anything it rates HIGH or CRITICAL fails, except the two points the site
# accepts: a certificate no one vouches for (the test's own) and no server cipher order.
# usage: tls_test.sh DEPLOY_DIR
set -euo pipefail
deploy=$(cd "$1" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then kill -QUIT "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Ports below the range of outgoing connections (32768 on): a port in that range can be held
# by another test's client at any moment, which `ss` doesn't show as listening.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 12000))
    ss -Htan "sport = :$p" | grep -q . || { echo "$p"; return; }
  done
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=tarnek.example" -addext "subjectAltName=DNS:tarnek.example" 2>/dev/null
mkdir -p "$work/snippets"
cp "$deploy/nginx/tarnek-proxy.conf" "$work/snippets/"

# Writes the site for the two ports and starts nginx on it; fails when nginx ends before
# it listens, as it does when a port was taken after it was picked.
start_nginx() {
  sed -e "s#listen 443 ssl http2;#listen 127.0.0.1:$https ssl http2;#" \
      -e "s#listen 80;#listen 127.0.0.1:$plain;#" \
      -e '/listen \[::\]/d' \
      -e "s#/etc/letsencrypt/live/tarnek.example/fullchain.pem#$work/cert.pem#" \
      -e "s#/etc/letsencrypt/live/tarnek.example/privkey.pem#$work/key.pem#" \
      "$deploy/nginx/tarnek.conf" >"$work/tarnek.conf"
  grep -q "127.0.0.1:$https ssl" "$work/tarnek.conf" || { echo "the site's listen lines have changed"; exit 1; }
  cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  include $work/tarnek.conf;
}
CONF
  nginx -p "$work" -c "$work/nginx.conf" -t -q
  nginx -p "$work" -c "$work/nginx.conf" 2>>"$work/error.log" &
  nginx_pid=$!
  for _ in $(seq 100); do
    if ss -Htln "sport = :$https" | grep -q . && ss -Htln "sport = :$plain" | grep -q .; then return 0; fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
  return 1
}
started=
for _ in 1 2 3 4 5; do
  https=$(free_port)
  plain=$(free_port)
  [ "$https" != "$plain" ] || continue
  if start_nginx; then started=1; break; fi
done
if [ -z "$started" ]; then cat "$work/error.log"; echo "nginx did not start"; exit 1; fi

# Every suite the site lists for an RSA certificate is offered: one that can't be (DHE
# without Diffie-Hellman parameters) only misleads whoever reads the file.
dead=
for suite in $(sed -nE 's/^\s*ssl_ciphers ([^;]+);/\1/p' "$work/tarnek.conf" | tr ':' ' '); do
  case $suite in *ECDSA*) continue ;; esac
  echo | timeout 10 openssl s_client -connect "127.0.0.1:$https" -servername tarnek.example -tls1_2 -cipher "$suite" \
    >/dev/null 2>&1 || dead="$dead $suite"
done
if [ -n "$dead" ]; then echo "listed but never offered:$dead"; exit 1; fi

# Protocols, cipher lists, forward secrecy, the server's preference and the headers.
timeout 300 testssl --quiet --color 0 --warnings off --nodns none \
  --protocols --std --fs --server-preference --headers \
  --jsonfile "$work/found.json" "127.0.0.1:$https" >"$work/report.txt" 2>&1 || true
if [ ! -s "$work/found.json" ]; then
  cat "$work/report.txt"
  echo "testssl did not report"
  exit 1
fi

# The nginx version must not show in any answer.
if grep -qi 'nginx/[0-9]' "$work/report.txt"; then grep -i 'nginx/[0-9]' "$work/report.txt"; echo "nginx names its version"; exit 1; fi

bad=$(jq -r '.[] | select(.severity == "HIGH" or .severity == "CRITICAL")
             | select(.id | test("^(cert_chain_of_trust|cert_trust|cipher_order.*)$") | not)
             | "\(.severity) \(.id): \(.finding)"' "$work/found.json")
echo "testssl: $(jq length "$work/found.json") findings, $(jq '[.[] | select(.severity == "HIGH" or .severity == "CRITICAL")] | length' "$work/found.json") rated HIGH or CRITICAL"
if [ -n "$bad" ]; then
  echo "$bad"
  exit 1
fi
