#!/usr/bin/env bash
# Release tooling: the signing key and signed releases.
#
#   tools/release.sh keygen KEYFILE
#       Makes an Ed25519 private key (PEM, mode 0600) and prints the public key in
#       Base64: the value of the TK_RELEASE_KEY build setting.
#   tools/release.sh sign KEYFILE EXECUTABLE VERSION NOTES OUTDIR
#       Writes OUTDIR/release.json (the manifest), OUTDIR/release.json.sig (its
#       signature in Base64) and OUTDIR/TarnekLauncher.exe (the executable).
#
# The executable is the Windows build, made for the release with its version and the
# public key that checks the next release:
#   TK_VERSION=1.0.3 TK_RELEASE_KEY=<public key> scripts/build-windows
#   tools/release.sh sign KEYFILE build-win/TarnekLauncher.exe 1.0.3 "Notes" OUTDIR
# An administrator then uploads the three files to the account server, which checks
# them with its own --release-key before it offers them.
set -euo pipefail

die() { echo "release.sh: $*" >&2; exit 2; }

case "${1:-}" in
  keygen)
    [ $# -eq 2 ] || die "usage: release.sh keygen KEYFILE"
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64 -w0
    echo
    ;;
  sign)
    [ $# -eq 6 ] || die "usage: release.sh sign KEYFILE EXECUTABLE VERSION NOTES OUTDIR"
    key=$2 exe=$3 version=$4 notes=$5 out=$6
    [[ "$version" =~ ^[0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4}$ ]] || die "version must look like 1.0.2"
    [ -f "$exe" ] || die "no such executable: $exe"
    mkdir -p "$out"
    size=$(stat -c %s "$exe")
    sum=$(sha256sum "$exe" | cut -d' ' -f1)
    # Notes as a JSON string: backslashes, quotes and control characters escaped.
    esc=$(printf '%s' "$notes" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' -e 's/\t/\\t/g' | sed -e ':a;N;$!ba;s/\n/\\n/g')
    printf '{"version":"%s","notes":"%s","sha256":"%s","size":%s,"published_at":%s}' \
      "$version" "$esc" "$sum" "$size" "$(date +%s)" > "$out/release.json"
    openssl pkeyutl -sign -inkey "$key" -rawin -in "$out/release.json" | base64 -w0 > "$out/release.json.sig"
    cp "$exe" "$out/TarnekLauncher.exe"
    echo "signed $version ($size bytes) in $out"
    ;;
  *)
    die "usage: release.sh keygen KEYFILE | sign KEYFILE EXECUTABLE VERSION NOTES OUTDIR"
    ;;
esac
