#!/usr/bin/env bash
# make soak: several varnek-interfaz clients against the daemon vnmtupexd for SOAK_MINUTES
# (10) on SQLite and on PostgreSQL (a cluster of its own on a free port, never the tests'
# server), with faults: the daemon killed with SIGKILL and started again, PostgreSQL restarted
# fast and as a crash. Groups of clients send the same date at once with their own
# consecutives. At the end it checks that every movement is posted once or still pending,
# each date in one voucher, the record of sends agreeing with the books, no run ending 0 for
# a voucher that is not in the books, no deadlock, no hang, no registry row of a live server
# deleted, and the daemon's memory and descriptors bounded. Not part of make test.
#   SOAK_MINUTES (10), SOAK_CLIENTS (6), SOAK_DATABASES ("sqlite pg"), SOAK_FAULT_SECONDS (40),
#   SOAK_RSS_MB (300: the bound of the daemon's resident memory), SOAK_PAUSE_MS (1: the daemon's
#   pause per line sent), SOAK_DAEMON (another vnmtupexd, e.g. a sanitizer's build), SOAK_KEEP=1
#   keeps the folder.
set -uo pipefail
build=${1:-build/main}
minutes=${SOAK_MINUTES:-10}
clients=${SOAK_CLIENTS:-6}
databases=${SOAK_DATABASES:-sqlite pg}
fault_every=${SOAK_FAULT_SECONDS:-40}
rss_bound=${SOAK_RSS_MB:-300}
bin=$(cd "$build/bin" && pwd) || exit 1
daemon=${SOAK_DAEMON:-$bin/vnmtupexd}
work=$(mktemp -d -t varnek-soak-XXXXXX)
chmod 711 "$work"  # the cluster's own folder is reached by the postgres user
failures=0

say() { echo "[soak $(date +%H:%M:%S)] $*"; }
fail() { say "FALLA: $*"; failures=$((failures + 1)); }

free_port() {
  local p
  while :; do
    p=$(shuf -i 20000-60000 -n 1)
    ss -ltn 2>/dev/null | grep -q ":$p " || { echo "$p"; return; }
  done
}

as_postgres() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

soak_one() {
  local db=$1 dir=$work/$1
  mkdir -p "$dir"
  chmod 711 "$dir"
  local port pgport="" pgbin=""
  port=$(free_port)
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/server.key" -out "$dir/server.crt" -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 || { fail "$db: openssl"; return; }
  local dbini
  if [ "$db" = pg ]; then
    pgbin=$(ls -d /usr/lib/postgresql/*/bin | tail -1)
    pgport=$(free_port)
    while [ "$pgport" = "$port" ]; do pgport=$(free_port); done
    mkdir -p "$dir/pg"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir/pg"
    as_postgres "$pgbin/initdb" -D "$dir/pg/datos" -A trust -U postgres -E UTF8 --locale=C --no-sync >/dev/null ||
      { fail "pg: initdb"; return; }
    pg_ctl_start() {
      as_postgres "$pgbin/pg_ctl" -D "$dir/pg/datos" -l "$dir/pg/registro" -w \
        -o "-p $pgport -k $dir/pg -c listen_addresses=127.0.0.1 -c max_connections=200" start >/dev/null
    }
    pg_ctl_start || { fail "pg: start"; return; }
    dbini="Driver=QPSQL
Host=127.0.0.1
Port=$pgport
Name=postgres
User=postgres"
    sql() { psql -h 127.0.0.1 -p "$pgport" -U postgres -d postgres -qAt -c "$1" 2>>"$dir/sql.err"; }
  else
    dbini="Driver=QSQLITE
File=$dir/vnmtupex.db"
    sql() { sqlite3 -cmd ".timeout 30000" "$dir/vnmtupex.db" "$1" 2>>"$dir/sql.err"; }
  fi
  cat >"$dir/vnmtupexd.ini" <<INI
[Server]
Certificate=$dir/server.crt
Key=$dir/server.key
Threads=8
[Health]
Port=0
[Sessions]
PasswordIterations=1000
[Database]
$dbini
INI
  printf '[Remote]\nCAFile=%s\nTimeout=60\n' "$dir/server.crt" >"$dir/remote.ini"
  printf '[Sesion]\nProtocolo=DCOM\nAlias=DEMO\nServidor=127.0.0.1:%s\nUsuario=DEMO\nClave=demo\nEmpresa=1\nVersion=18.0;2017-06-01\n' \
    "$port" >"$dir/sesion.ini"
  chmod 600 "$dir/sesion.ini"  # it holds the password
  "$bin/vnmtupexd" --config "$dir/vnmtupexd.ini" --data "$dir" --demo >"$dir/demo.log" 2>&1 || { fail "$db: --demo"; return; }

  local daemons=0 dpid=""
  start_daemon() {
    daemons=$((daemons + 1))
    # Paced a millisecond a line, so that a send lasts long enough for a fault to hit it.
    VNMTUPEX_PAUSA_MS=${SOAK_PAUSE_MS:-1} "$daemon" --config "$dir/vnmtupexd.ini" --data "$dir" --port "$port" \
      >"$dir/daemon-$daemons.log" 2>&1 &
    dpid=$!
    for _ in $(seq 1 300); do grep -q "Escuchando" "$dir/daemon-$daemons.log" && break; sleep 0.1; done
    grep -q "Escuchando" "$dir/daemon-$daemons.log" || { fail "$db: el demonio no arrancó: $(head -3 "$dir/daemon-$daemons.log")"; return 1; }
    # Its identifier, to tell its own registry rows in the logs.
    local id
    if [ "$db" = pg ]; then id=$(sql "SELECT COD_SERV FROM SV_SERVI ORDER BY ACT_HORA DESC LIMIT 1")
    else id=$(ls -t "$dir" | sed -n 's/^vnmtupex\.db-servidor-\(.*\)\.lock$/\1/p' | head -1); fi
    echo "$daemons $id" >>"$dir/daemons.txt"
  }
  start_daemon || return
  : >"$dir/fallas.txt"

  local end=$(($(date +%s) + minutes * 60))
  # New pending movements: every 10 seconds a new date holding a copy of the demo's month.
  (
    k=0
    while [ "$(date +%s)" -lt "$end" ]; do
      k=$((k + 1))
      d=$(date -d "2018-01-01 +$k day" +%Y-%m-%d)
      sql "INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT, CAM_ADI1, CAM_ADI2, COD_CUEN,
           COD_TREL, CCO_RELA, NAT_TRAN, VAL_TRAN, TIP_REGI, CTA_CEOP, CAM_ADI3, CTA_UNES, SUB_CUE1, SUB_CUE2,
           SUB_CUE3, SUB_CUE4, SUB_CUE5, EST_MOVI) SELECT RMT_DNCM + $k * 100000, COD_EMPR, COD_IPRO, '$d', COD_CONT,
           CAM_ADI1, CAM_ADI2, COD_CUEN, COD_TREL, CCO_RELA, NAT_TRAN, VAL_TRAN, TIP_REGI, CTA_CEOP, CAM_ADI3,
           CTA_UNES, SUB_CUE1, SUB_CUE2, SUB_CUE3, SUB_CUE4, SUB_CUE5, 'P' FROM NM_DNCMO WHERE FEC_PROC = '2017-05-31'" ||
        echo "generador $d" >>"$dir/sql.err"
      sleep 10
    done
  ) &
  local generator=$!

  # The clients: mostly the oldest pending date (so that they race), some third parties, some
  # listings of the record.
  client() {
    local c=$1 n=0 out="$dir/salida-$c"
    mkdir -p "$out"
    export VARNEK_REMOTE_INI=$dir/remote.ini LC_ALL=C.UTF-8
    while [ "$(date +%s)" -lt "$end" ]; do
      n=$((n + 1))
      local r=$((RANDOM % 10)) args fecha="-" cons="-" op
      if [ $r -lt 7 ]; then
        fecha=$(sql "SELECT MIN(FEC_PROC) FROM NM_DNCMO WHERE EST_MOVI = 'P' AND FEC_PROC >= '2018-01-01'")
        [ -n "$fecha" ] || { sleep 1; continue; }
        fecha=${fecha:0:10}
        cons=$((c * 1000000 + n))
        op=mov
        args=(--interfaz 3 --fecha "$fecha" --consecutivo "$cons" --salida "$out")
      elif [ $r -lt 9 ]; then
        op=ter
        args=(--interfaz Terceros --fecha 2012-01-01 --salida "$out")
      else
        op=his
        args=(--historial --maximo 200)
      fi
      timeout 300 "$bin/varnek-interfaz" --config "$dir/sesion.ini" "${args[@]}" >/dev/null 2>"$dir/cliente-$c.ultimo"
      local rc=$?
      echo "$c $n $op $fecha $cons $rc" >>"$dir/corridas.txt"
      [ $rc -gt 1 ] && { echo "== $c $n $op $fecha $cons $rc"; cat "$dir/cliente-$c.ultimo"; } >>"$dir/clientes.err"
      rm -f "$out"/*
    done
  }
  local pids=()
  for c in $(seq 1 "$clients"); do client "$c" & pids+=($!); done

  # Faults, and the daemon's memory, descriptors and threads every 5 seconds.
  local next_fault=$(($(date +%s) + fault_every)) f=0
  : >"$dir/memoria.txt"
  while [ "$(date +%s)" -lt "$end" ]; do
    sleep 5
    if [ -d "/proc/$dpid" ]; then
      echo "$(date +%s) $daemons $(awk '/VmRSS/{print $2}' /proc/$dpid/status) $(ls /proc/$dpid/fd | wc -l) $(ls /proc/$dpid/task | wc -l)" >>"$dir/memoria.txt"
    fi
    [ "$(date +%s)" -lt "$next_fault" ] && continue
    next_fault=$(($(date +%s) + fault_every))
    f=$((f + 1))
    local kind=kill
    [ "$db" = pg ] && [ $((f % 3)) -eq 2 ] && kind=pg-fast
    [ "$db" = pg ] && [ $((f % 3)) -eq 0 ] && kind=pg-immediate
    echo "$(date +%s) $kind" >>"$dir/fallas.txt"
    case $kind in
      kill)
        kill -9 "$dpid"; wait "$dpid" 2>/dev/null; start_daemon || break ;;
      pg-fast | pg-immediate)
        as_postgres "$pgbin/pg_ctl" -D "$dir/pg/datos" -m "${kind#pg-}" -w stop >/dev/null; pg_ctl_start ;;
    esac
  done
  for p in "${pids[@]}"; do wait "$p"; done
  kill "$generator" 2>/dev/null; wait "$generator" 2>/dev/null
  # Idle: the daemon gives back what the load left.
  sleep 30
  local idle_rss
  idle_rss=$(awk '/VmRSS/{print $2}' /proc/$dpid/status 2>/dev/null || echo 0)

  # The books.
  check() { # description, statement whose answer must be 0
    local v
    v=$(sql "$2")
    if [ "$v" != 0 ]; then fail "$db: $1 ($v)"; else say "$db: $1: bien"; fi
  }
  check "movimientos enviados sin su comprobante en los libros" \
    "SELECT COUNT(*) FROM NM_DNCMO m WHERE EST_MOVI = 'E' AND NOT EXISTS (SELECT 1 FROM SI_COMPR c WHERE c.COD_EMPR = m.COD_EMPR AND c.NUM_COMP = m.NRO_CONS)"
  check "movimientos pendientes con comprobante" "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P' AND NRO_CONS IS NOT NULL"
  check "fechas registradas en más de un comprobante" \
    "SELECT COUNT(*) FROM (SELECT FEC_PROC FROM NM_DNCMO WHERE EST_MOVI = 'E' AND FEC_PROC >= '2018-01-01' GROUP BY FEC_PROC HAVING COUNT(DISTINCT NRO_CONS) > 1) x"
  check "fechas enviadas a medias" \
    "SELECT COUNT(*) FROM (SELECT FEC_PROC FROM NM_DNCMO WHERE FEC_PROC >= '2018-01-01' GROUP BY FEC_PROC HAVING COUNT(DISTINCT EST_MOVI) > 1) x"
  check "comprobantes sin movimientos" \
    "SELECT COUNT(*) FROM SI_COMPR c WHERE NOT EXISTS (SELECT 1 FROM NM_DNCMO m WHERE m.NRO_CONS = c.NUM_COMP AND m.EST_MOVI = 'E')"
  check "comprobantes cuyo débito no suma sus movimientos" \
    "SELECT COUNT(*) FROM SI_COMPR c WHERE ABS(c.VAL_DEBI - (SELECT COALESCE(SUM(VAL_TRAN), 0) FROM NM_DNCMO m WHERE m.NRO_CONS = c.NUM_COMP AND m.NAT_TRAN = 'D')) > 0.005"
  check "envíos terminados cuyo comprobante no está en los libros" \
    "SELECT COUNT(*) FROM SV_ENVIO e WHERE TIP_INTE = 3 AND EST_ENVI = 'Terminado' AND NOT EXISTS (SELECT 1 FROM SI_COMPR c WHERE c.NUM_COMP = e.NRO_CONS)"
  check "comprobantes sin su envío en el registro" \
    "SELECT COUNT(*) FROM SI_COMPR c WHERE NOT EXISTS (SELECT 1 FROM SV_ENVIO e WHERE e.TIP_INTE = 3 AND e.NRO_CONS = c.NUM_COMP)"
  local ok0
  ok0=$(awk '$3 == "mov" && $6 == 0 {printf "%s%s", s, $5; s=","}' "$dir/corridas.txt")
  if [ -n "$ok0" ]; then
    local n0
    n0=$(echo "$ok0" | tr ',' '\n' | wc -l)
    check "corridas con código 0 cuyo comprobante no está en los libros" \
      "SELECT $n0 - COUNT(*) FROM SI_COMPR WHERE NUM_COMP IN ($ok0)"
  fi
  local deadlocks hangs killed_self=0
  deadlocks=$(grep -c -i "deadlock\|bloqueo mutuo" "$dir/clientes.err" 2>/dev/null)
  [ "${deadlocks:-0}" -eq 0 ] && say "$db: bloqueos mutuos: ninguno" || fail "$db: $deadlocks bloqueos mutuos"
  hangs=$(awk '$6 == 124' "$dir/corridas.txt" | wc -l)
  [ "$hangs" -eq 0 ] && say "$db: clientes colgados: ninguno" || fail "$db: $hangs clientes colgados"
  while read -r n id; do
    [ -n "$id" ] && grep -q "servidor $id, que ya no existe" "$dir/daemon-$n.log" && killed_self=$((killed_self + 1))
  done <"$dir/daemons.txt"
  [ "$killed_self" -eq 0 ] && say "$db: registros de un servidor vivo borrados: ninguno" ||
    fail "$db: $killed_self servidores borraron el registro de sus propias corridas"

  # Memory and descriptors of each daemon's life.
  local max_rss max_fd first_rss
  max_rss=$(awk '{if ($3 > m) m = $3} END {print int(m / 1024)}' "$dir/memoria.txt")
  max_fd=$(awk '{if ($4 > m) m = $4} END {print m + 0}' "$dir/memoria.txt")
  first_rss=$(awk -v d="$daemons" '$2 == d {print int($3 / 1024); exit}' "$dir/memoria.txt")
  [ "$max_rss" -le "$rss_bound" ] && say "$db: memoria residente máxima ${max_rss} MB (límite ${rss_bound} MB)" ||
    fail "$db: memoria residente máxima ${max_rss} MB, sobre ${rss_bound} MB"
  say "$db: descriptores máximos $max_fd; memoria del último demonio al empezar ${first_rss:-?} MB, en reposo $((idle_rss / 1024)) MB"
  [ "$max_fd" -le 512 ] || fail "$db: $max_fd descriptores abiertos"

  # Figures.
  say "$db: $(wc -l <"$dir/corridas.txt") corridas de clientes; por código de salida: $(awk '{print $6}' "$dir/corridas.txt" | sort | uniq -c | awk '{printf "%s×%s ", $2, $1}')"
  say "$db: comprobantes $(sql 'SELECT COUNT(*) FROM SI_COMPR'), movimientos enviados $(sql "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'E'"), pendientes $(sql "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P'"); fallas $(wc -l <"$dir/fallas.txt" 2>/dev/null || echo 0) ($(awk '{print $2}' "$dir/fallas.txt" 2>/dev/null | sort | uniq -c | awk '{printf "%s×%s ", $2, $1}'))"
  say "$db: envíos por estado: $(sql "SELECT EST_ENVI || '×' || COUNT(*) FROM SV_ENVIO GROUP BY EST_ENVI" | tr '\n' ' ')"

  kill "$dpid" 2>/dev/null; wait "$dpid" 2>/dev/null
  grep -l "LeakSanitizer\|AddressSanitizer" "$dir"/daemon-*.log 2>/dev/null | sed "s/^/[soak] informe del sanitizador: /"
  [ "$db" = pg ] && as_postgres "$pgbin/pg_ctl" -D "$dir/pg/datos" -m immediate stop >/dev/null
}

for db in $databases; do
  say "$db: $clients clientes por $minutes minutos, una falla cada $fault_every segundos"
  soak_one "$db"
done
if [ "${SOAK_KEEP:-0}" = 1 ]; then say "carpeta: $work"; else rm -rf "$work"; fi
[ "$failures" -eq 0 ] && say "todo bien" || say "$failures fallas"
exit $((failures > 0))
