#!/usr/bin/env bash
# Makes the Debian package from the build, installs it with dpkg into an empty root (its
# maintainer scripts run chrooted there when we are root), runs the host's self-check and the
# daemon's --init from that root as a user with an empty home, then removes and purges it and
# checks that the user's files and the daemon's data are still there.
set -euo pipefail
build=$1
cpack=$2
prefix=${3:-/usr}    # where the build installs (the package follows it)
conf=${4:-/etc/varnek}
version=$5           # the project's, from its VERSION file
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FALLA: $*" >&2; exit 1; }

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/varnek_*.deb)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package is not version $version"
info=$(dpkg-deb --info "$deb")
grep -q "Depends:.*libqt6sql6-sqlite" <<<"$info" || fail "the package does not depend on the SQLite driver"

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkgr=(dpkg --root="$root" --log=/dev/null --force-depends --no-triggers)
if [ "$(id -u)" -eq 0 ]; then
    # A shell for the maintainer scripts, with the libraries it needs.
    for f in /bin/sh $(readlink -f /bin/sh) $(ldd "$(readlink -f /bin/sh)" | grep -o '/[^ ]*'); do
        mkdir -p "$root$(dirname "$f")"; cp -L "$f" "$root$f"
    done
    "${dpkgr[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
    status=$("${dpkgr[@]}" -s varnek)
    grep -q 'Status: install ok installed' <<<"$status" || fail "not installed"
else
    dpkg-deb -x "$deb" "$root"
fi

p=${prefix#/}
for f in $p/bin/varnek $p/bin/varnek-interfaz $p/bin/vnmtupexd $p/lib/varnek/libCNmTupex.so $p/lib/varnek/libvnmtupexsrv.so \
         $p/lib/varnek/libvarnekhost.so ${conf#/}/vnmtupexd.ini $p/lib/systemd/system/vnmtupexd.service \
         $p/share/man/man1/varnek.1.gz $p/share/man/man1/varnek-interfaz.1.gz $p/share/man/man8/vnmtupexd.8.gz \
         $p/share/doc/varnek/examples/sesion.ini $p/share/doc/varnek/README.md $p/share/doc/varnek/guia/01-abrir.png; do
    [ -e "$root/$f" ] || fail "missing /$f"
done
grep -qx "ExecStart=$prefix/bin/vnmtupexd --config $conf/vnmtupexd.ini --data /var/lib/vnmtupexd" \
    "$root/$p/lib/systemd/system/vnmtupexd.service" || fail "the unit does not start the installed daemon"
grep -qx "ExecStart=$prefix/bin/vnerpd --config $conf/vnerpd.ini --data /var/lib/vnerpd" \
    "$root/$p/lib/systemd/system/vnerpd.service" || fail "the unit does not start the installed ERP service"
libs=$(ldd "$root/$p/bin/varnek")
if grep -q "$build" <<<"$libs"; then fail "the installed host uses libraries of the build tree"; fi

home=$work/home
mkdir -p "$home"
run() { env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@"; }
out=$(run "$root/$p/bin/varnek" --verificar) || { echo "$out"; fail "varnek --verificar"; }
echo "$out"
grep -q "Correcto: módulo: $root/$p/lib/varnek/libCNmTupex.so" <<<"$out" || fail "the module was not found in the root"
grep -q 'Verificación terminada: todo en orden.' <<<"$out" || fail "self-check"
# A failed check prints its error line alone and the self-check ends with 1.
out=$(env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen VARNEK_DRIVE_ROOT=/proc/varnek \
      "$root/$p/bin/varnek" --verificar) && fail "a failed self-check ended with 0"
grep -q '^Error: carpetas del usuario: ' <<<"$out" || { echo "$out"; fail "the failed check has no error line"; }
if grep -q '^Correcto: carpetas' <<<"$out"; then echo "$out"; fail "a failed check also reads as passed"; fi
grep -q 'Verificación terminada con 1 error.' <<<"$out" || fail "the self-check does not count its error"
zcat "$root/$p/share/doc/varnek/changelog.gz" | head -1 | grep -q "^varnek ($version) " \
    || fail "the change log's last entry is not version $version"
[ -s "$root/$p/share/doc/varnek/copyright" ] || fail "no copyright file"
for prog in varnek varnek-interfaz vnmtupexd vnerpd; do
    [ "$(run "$root/$p/bin/$prog" --version)" = "$prog $version" ] || fail "$prog --version does not say $version"
done
out=$(run "$root/$p/bin/varnek-interfaz" --help) || { echo "$out"; fail "varnek-interfaz --help"; }
grep -q '^Uso: varnek-interfaz' <<<"$out" || fail "varnek-interfaz --help"
# The module the session names is the one checked: a missing one fails the check.
if out=$(run "$root/$p/bin/varnek" --verificar --modulo /no/existe/libCNmTupex.so); then fail "a missing --modulo passed"; fi
grep -q "Error: módulo: No se pudo cargar el módulo /no/existe/libCNmTupex.so" <<<"$out" || { echo "$out"; fail "--modulo not checked"; }
[ -f "$home/.config/varnek/varnek.ini" ] || fail "the first start made no settings file"
[ -d "$home/.local/share/varnek/drive_c/varnek/garh/nm/wrk" ] || fail "the first start made no documents folder"

out=$(run "$root/$p/bin/vnmtupexd" --config "$root$conf/vnmtupexd.ini" --data "$work/data" --init) \
    || { echo "$out"; fail "vnmtupexd --init"; }
echo "$out"
[ -s "$work/data/vnmtupex.db" ] || fail "--init made no database"
run "$root/$p/bin/vnerpd" --config "$root$conf/vnerpd.ini" --data "$work/erp" --init >/dev/null || fail "vnerpd --init"
[ -s "$work/erp/vnerp.db" ] || fail "vnerpd --init made no database"

if [ "$(id -u)" -eq 0 ]; then
    echo "mis datos" >"$home/.config/varnek/sesion.ini"
    "${dpkgr[@]}" -r varnek >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
    [ ! -e "$root/$p/bin/varnek" ] || fail "the host is still there after removal"
    [ -f "$root$conf/vnmtupexd.ini" ] || fail "removal took the settings (only purge does)"
    "${dpkgr[@]}" -P varnek >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P"; }
    [ ! -e "$root$conf/vnmtupexd.ini" ] || fail "purge left the settings"
    [ -f "$home/.config/varnek/sesion.ini" ] && [ -s "$work/data/vnmtupex.db" ] || fail "the user's data went"
fi
echo "paquete instalado, verificado y quitado"
