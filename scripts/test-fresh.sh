#!/usr/bin/env bash
# Checks the README's set-up on a bare machine: makes an empty Debian 12 root with debootstrap
# (from the mirror this machine's apt sources name), copies the committed tree into it and runs
# there what CI runs (bash .ci/run: the set-up script, then make test). The set-up reaches the
# package registry; the tests then run in their own network, mount and process namespaces, so
# their servers meet nothing of this machine's. As root. FRESH_KEEP=1 keeps the root afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "make test-fresh runs as root (debootstrap and chroot)." >&2; exit 1; }
suite=${FRESH_SUITE:-bookworm}
work=$PWD/build/fresh
root=$work/root

# What this needs on the machine running it, installed on demand (the tests never need it).
need=()
command -v debootstrap >/dev/null || need+=(debootstrap)
command -v ip >/dev/null || need+=(iproute2)
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# The first enabled "deb" source for the suite, in either of apt's two source formats.
mirror=$(awk -v suite="$suite" '
  function take(u) { if (u ~ /^https?:\/\//) { print u; found = 1; exit } }
  FNR == 1 { types = uris = suites = ""; enabled = 1 }
  /^[[:space:]]*#/ { next }
  FILENAME ~ /\.list$/ && $1 == "deb" {
    i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
    if ($(i + 1) == suite) take($i); next
  }
  FILENAME ~ /\.sources$/ {
    if (NF == 0) { types = uris = suites = ""; enabled = 1; next }
    if (tolower($1) == "types:") types = " " $0 " "
    if (tolower($1) == "uris:") uris = $2
    if (tolower($1) == "suites:") suites = " " $0 " "
    if (tolower($1) == "enabled:" && tolower($2) == "no") enabled = 0
    if (enabled && types ~ / deb / && suites ~ (" " suite " ") && uris != "") take(uris)
  }' $(ls /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null))
[ -n "$mirror" ] || { echo "No apt source for $suite in /etc/apt/sources.list*." >&2; exit 1; }
echo "Espejo: $mirror ($suite)"

rm -rf "$work"
mkdir -p "$work"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -30 "$work/debootstrap.log"; exit 1; }
# Services installed in the root stay stopped (the tests start what they need).
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/root/varnek"
git archive --format=tar HEAD | tar -x -C "$root/root/varnek"

# Runs a command in the root, in its own mount and process namespaces (and network with --net).
inroot() {
  local net=()
  [ "$1" = --net ] && { net=(--net); shift; }
  unshare --mount --pid --fork "${net[@]}" bash -c '
    set -e
    root=$1; shift
    ip link set lo up
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t sysfs sysfs "$root/sys"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 JOBS="${JOBS:-6}" bash -c "cd /root/varnek && $*"' inroot "$root" "$@"
}
echo "Instalando lo que falta (bash scripts/install-deps.sh)..."
inroot "bash scripts/install-deps.sh" >"$work/install.log" 2>&1 || { tail -30 "$work/install.log"; exit 1; }
# The tests' network has only the loopback: names are looked up in /etc/hosts alone, so an
# unknown name is answered at once as unknown instead of as an unreachable name server.
sed -i 's/^hosts:.*/hosts: files/' "$root/etc/nsswitch.conf"
echo "Pruebas (bash .ci/run)..."
status=0
inroot --net "bash .ci/run" >"$work/test.log" 2>&1 || status=1
grep -E '^[0-9]+% tests passed' "$work/test.log" || echo "ctest did not finish (build/fresh/test.log)"
[ "${FRESH_KEEP:-0}" = 1 ] || rm -rf "$root"
[ $status -eq 0 ] && echo "Máquina nueva: correcto." || echo "Máquina nueva: FALLA (build/fresh/test.log)."
exit $status
