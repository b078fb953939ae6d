#!/usr/bin/env bash
# Release tooling: the signing key and signed releases.
#
#   tools/release.sh keygen KEYFILE
#       Makes an Ed25519 private key (PEM, mode 0600) and prints the public key in
#       Base64: the value of the TK_RELEASE_KEY build setting.
#   tools/release.sh sign KEYFILE EXECUTABLE VERSION NOTES OUTDIR
#       Writes OUTDIR/release.json (the manifest), OUTDIR/release.json.sig (its
#       signature in Base64) and the executable: OUTDIR/TarnekLauncher.exe for Windows,
#       OUTDIR/TarnekLauncher for Linux.
#
# The manifest names the system the executable is for ("windows-x86_64" or
# "linux-x86_64"), read from the executable itself, so that a release can't be signed
# for a system it doesn't run on: a program installs only releases of its own system.
# The executables are the Windows and the Linux builds, each made for the release with
# its version and the public key that checks the next release:
#   TK_VERSION=1.0.3 TK_RELEASE_KEY=<public key> scripts/build-windows
#   TK_VERSION=1.0.3 TK_RELEASE_KEY=<public key> scripts/build-linux
#   tools/release.sh sign KEYFILE build-win/TarnekLauncher.exe 1.0.3 "Notes" OUTDIR-windows
#   tools/release.sh sign KEYFILE build-linux/TarnekLauncher 1.0.3 "Notes" OUTDIR-linux
# (or TK_SIGNING_KEY set for the build scripts, which sign into their release folder).
# An administrator then uploads each folder's three files to the account server, which
# checks them with its own --release-key before it offers them.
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
    case "$(head -c 4 "$exe" | od -An -tx1 | tr -d ' \n')" in
      4d5a*) system=windows-x86_64 name=TarnekLauncher.exe ;;
      7f454c46) system=linux-x86_64 name=TarnekLauncher ;;
      *) die "not a Windows or Linux executable: $exe" ;;
    esac
    size=$(stat -c %s "$exe")
    sum=$(sha256sum "$exe" | cut -d' ' -f1)
    # Notes as a JSON string: backslashes, quotes and control characters escaped.
    esc=$(printf '%s' "$notes" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' -e 's/\t/\\t/g' | sed -e ':a;N;$!ba;s/\n/\\n/g')
    printf '{"version":"%s","system":"%s","notes":"%s","sha256":"%s","size":%s,"published_at":%s}' \
      "$version" "$system" "$esc" "$sum" "$size" "$(date +%s)" > "$out/release.json"
    openssl pkeyutl -sign -inkey "$key" -rawin -in "$out/release.json" | base64 -w0 > "$out/release.json.sig"
    cp "$exe" "$out/$name"
    echo "signed $version for $system ($size bytes) in $out"
    ;;
  *)
    die "usage: release.sh keygen KEYFILE | sign KEYFILE EXECUTABLE VERSION NOTES OUTDIR"
    ;;
esac
