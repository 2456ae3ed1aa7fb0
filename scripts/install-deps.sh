#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing. Programs the
# tests and scripts run: file (cpack), openssl (test certificates), xvfb-run and xauth (xvfb,
# xauth), pdftotext and pdfinfo (poppler-utils), convert (imagemagick), psql, pg_lsclusters,
# pg_dump and pg_restore (postgresql), haproxy, dpkg-shlibdeps (dpkg-dev), sqlite3 and ss
# (iproute2) for make soak; the rest is in every Debian system.
set -euo pipefail
pkgs=(qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libqt6svg6
      libcpp-httplib-dev libboost-dev nlohmann-json3-dev libssl-dev zlib1g-dev libsqlite3-dev libxml2-dev libpq-dev
      libgtest-dev libgmock-dev libbenchmark-dev ninja-build cmake g++ clang
      libclang-rt-14-dev pkg-config xvfb xauth imagemagick poppler-utils
      postgresql haproxy fonts-dejavu-core fonts-liberation make dpkg-dev file openssl qt6-translations-l10n
      adwaita-icon-theme sqlite3 iproute2)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
