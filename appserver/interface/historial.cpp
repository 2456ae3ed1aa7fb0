/*
 * Writes one SV_ENVIO row per send and reads those rows back as a history. A TRegistroEnvio
 * inserts its row as "En curso" when built, Terminar fills in the outcome, and the destructor only
 * takes the number out of the in-process set of running sends. CerrarEnviosSinCorrida compares the
 * table with that set, under the same mutex, to close rows whose end was never written.
 * LeerHistorial does not use the set: it asks whether each row's server is alive, so it can also
 * judge rows of other servers.
 */
#include "appserver/interface/historial.h"

#include "appserver/serverinstance.h"
#include "appserver/sqlvalues.h"
#include "remote/metrics.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>

namespace interfaz {

namespace {

// The sends this process runs now, by number: a row "En curso" of this server that is not
// among them has no run any more. Taken while a row is written and while rows are swept, so
// that a sweep never sees a send that is just starting as one without a run.
QMutex gEnviosMutex;
QSet<qlonglong> gEnviosEnCurso;

// A missing position, or an input that is no array, gives an empty variant, so the constructor can
// test types without checking bounds first.
rtl::Variant Elemento(const rtl::Variant& in, int i) { return in.IsArray() && in.Count() > i ? in[i] : rtl::Variant(); }

// The state a finished run is recorded with.
QString EstadoDe(const TRespuestaCorrida& r) {
    // The order of the tests matters: a refused run stays "No enviado" even when it also carries
    // an error text or a nonzero result.
    if (r.Rechazada) return kEnvioNoEnviado;
    if (r.Resultado != 0 || !r.Error.isEmpty()) return kEnvioConErrores;
    // A first element of 2 in the answer marks rejections; Terminar makes the same test before it
    // stores the error document.
    const bool rechazos = r.DataOut.IsArray() && r.DataOut.Count() > 0 && r.DataOut[0].IsOrdinal() &&
                          r.DataOut[0].AsInteger() == 2;
    // With 10 sent and 9 accepted the run ends with rejections even without the mark; with 0 sent
    // and 0 accepted it counts as "Terminado".
    return rechazos || r.Aceptados < r.Enviados ? kEnvioConRechazos : kEnvioTerminado;
}

// A date-time column as either database answers it; null when empty.
rtl::Variant FechaDe(const QVariant& v) {
    if (v.isNull()) return rtl::Variant::Null();
    rtl::TDateTime d;
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime t = v.toDateTime();
        // The date counts whole days and the time is a fraction of one, so the sum is a single
        // moment: noon adds 0.5.
        return rtl::Variant(rtl::TDateTime(
            rtl::EncodeDate(t.date().year(), t.date().month(), t.date().day()) +
            rtl::EncodeTime(t.time().hour(), t.time().minute(), t.time().second(), t.time().msec())));
    }
    if (v.typeId() == QMetaType::QDate) {
        const QDate t = v.toDate();
        return rtl::Variant(rtl::EncodeDate(t.year(), t.month(), t.day()));
    }
    // Any other column type is read through its text; text that does not parse as an ISO date
    // gives null instead of an error.
    if (appserver::ParseIsoDateTime(v.toString(), d)) return rtl::Variant(d);
    return rtl::Variant::Null();
}

}  // namespace

// An unknown code gives a null string, not an error, so LeerHistorial can still list a row whose
// stored type is not one of these.
QString NombreInterfaz(int tipo) {
    switch (tipo) {
    case 0: return QStringLiteral("Clientes");
    case 1: return QStringLiteral("Proveedores");
    case 2: return QStringLiteral("Terceros");
    case 3: return QStringLiteral("Movimiento Contable");
    default: return QString();
    }
}

TRegistroEnvio::TRegistroEnvio(appserver::TDatabase& db, const TContextoCorrida& c, const appserver::TSession& s,
                               TInterfaz tipo, const rtl::Variant& in, const QString& servidor)
    : FDb(db), FTipo(int(tipo)) {
    remote::metrics::Count("vnmtupexd_corridas_total", {{"interfaz", NombreInterfaz(FTipo).toStdString()}});
    // Accounting movements carry the consecutive at position 3 and the date at 4; the other
    // interfaces have the date at 3 and no consecutive, which is recorded as 0.
    const bool mov = tipo == TInterfaz::MovContable;
    const rtl::Variant sesion = Elemento(in, 0), id = Elemento(in, 1), cons = Elemento(in, 3),
                       fecha = Elemento(in, mov ? 4 : 3);
    const rtl::Variant nulo = rtl::Variant::Null();
    // The mask leaves only the base type. A value that is not a date is stored as null, not
    // converted, so odd input cannot stop the row from being written.
    const bool esFecha = (fecha.VarType() & rtl::varTypeMask) == rtl::varDate;
    // The order here must follow the column list of the INSERT below, since the markers are bound
    // by position. The server name is cut to 32 characters, as CerrarEnviosSinCorrida cuts it when
    // it looks for the rows.
    const std::vector<rtl::Variant> valores{c.Empresa,
                                            c.Usuario.left(8),
                                            c.Programa.left(8),
                                            s.Peer.left(64),
                                            sesion.IsOrdinal() ? rtl::Variant(sesion.AsInteger()) : nulo,
                                            id.IsString() ? rtl::Variant(id.AsString().left(64)) : nulo,
                                            rtl::Now(),
                                            int16_t(tipo),
                                            esFecha ? rtl::Variant(fecha.AsDateTime()) : nulo,
                                            mov && cons.IsOrdinal() ? rtl::Variant(cons.AsInteger())
                                                                    : rtl::Variant(int32_t(0)),
                                            QString(kEnvioEnCurso),
                                            servidor.left(32)};
    // Held across both the INSERT and the insertion into the set: released in between, a sweep
    // could find the new row without its number and close a send that is just starting.
    QMutexLocker l(&gEnviosMutex);
    QSqlQuery q = FDb.Exec("INSERT INTO SV_ENVIO (COD_EMPR, COD_USUA, COD_PROG, DIR_ESTA, RMT_IPRO, IDE_CORR,"
                           " FEC_INIC, TIP_INTE, FEC_PROC, NRO_CONS, EST_ENVI, COD_SERV)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING RMT_ENVI",
                           valores);
    if (q.next()) FNumero = q.value(0).toLongLong();
    gEnviosEnCurso.insert(FNumero);
}

// Runs even when Terminar was not called or threw. The row then stays "En curso" with its number
// gone from the set, which is what lets the next CerrarEnviosSinCorrida pick it up.
TRegistroEnvio::~TRegistroEnvio() {
    QMutexLocker l(&gEnviosMutex);
    gEnviosEnCurso.remove(FNumero);
}

int CerrarEnviosSinCorrida(appserver::TDatabase& db, const QString& servidor) {
    if (servidor.isEmpty()) return 0;
    QMutexLocker l(&gEnviosMutex);
    // The numbers are collected first and the query goes out of scope before the updates, so no
    // SELECT is open on the connection while its table is being changed.
    std::vector<qlonglong> huerfanos;
    {
        QSqlQuery q = db.Exec("SELECT RMT_ENVI FROM SV_ENVIO WHERE EST_ENVI = ? AND COD_SERV = ?",
                              {QString(kEnvioEnCurso), servidor.left(32)});
        while (q.next())
            if (!gEnviosEnCurso.contains(q.value(0).toLongLong())) huerfanos.push_back(q.value(0).toLongLong());
    }
    // The state is tested again in the UPDATE, so a row that has been given an end since the
    // SELECT keeps it.
    for (const qlonglong n : huerfanos)
        db.Exec("UPDATE SV_ENVIO SET EST_ENVI = ?, FEC_FINA = ?, TXT_ERRO = ? WHERE RMT_ENVI = ? AND EST_ENVI = ?",
                {QString(kEnvioInterrumpido), rtl::Now(),
                 QStringLiteral("El final del envío no se pudo registrar; revise los movimientos en los libros"),
                 rtl::Variant(int64_t(n)), QString(kEnvioEnCurso)});
    return int(huerfanos.size());
}

// The metrics are counted before the row is written, so a run whose UPDATE fails still appears in
// them. Rejected rows are derived, not reported: 120 sent and 117 accepted give 3.
void TRegistroEnvio::Terminar(const TRespuestaCorrida& r) {
    const std::string interfaz = NombreInterfaz(FTipo).toStdString();
    remote::metrics::Count("vnmtupexd_envios_total", {{"interfaz", interfaz}, {"resultado", EstadoDe(r).toStdString()}});
    remote::metrics::Count("vnmtupexd_registros_total", {{"interfaz", interfaz}, {"resultado", "aceptado"}}, r.Aceptados);
    remote::metrics::Count("vnmtupexd_registros_total", {{"interfaz", interfaz}, {"resultado", "rechazado"}},
                           r.Enviados - r.Aceptados);
    // The second element is kept as the error document only when the first one marks rejections;
    // otherwise an empty text is stored.
    const bool documento = r.DataOut.IsArray() && r.DataOut.Count() > 1 && r.DataOut[0].IsOrdinal() &&
                           r.DataOut[0].AsInteger() == 2;
    FDb.Exec("UPDATE SV_ENVIO SET FEC_FINA = ?, NUM_LEID = ?, NUM_ENVI = ?, NUM_ACEP = ?, NUM_RECH = ?,"
             " RES_CORR = ?, EST_ENVI = ?, TXT_ERRO = ?, DOC_ERRO = ? WHERE RMT_ENVI = ?",
             {rtl::Now(), int32_t(r.Leidos), int32_t(r.Enviados), int32_t(r.Aceptados),
              int32_t(r.Enviados - r.Aceptados), r.Resultado, EstadoDe(r), r.Error,
              documento ? r.DataOut[1] : rtl::Variant(QString()), FNumero});
}

// Builds one condition with its values and uses it for two queries, the count and the rows, so the
// total covers every match even when the limit cuts the list. New filters must add text and value
// together to keep the markers aligned.
rtl::Variant LeerHistorial(appserver::TDatabase& db, const TConsultaHistorial& k) {
    QString donde = QStringLiteral(" WHERE COD_EMPR = ? AND UPPER(TRIM(COD_PROG)) = UPPER(TRIM(?))");
    std::vector<rtl::Variant> valores{k.Empresa, k.Programa};
    // Added to the company and program, not in place of them: the number of another company's send
    // finds nothing.
    if (k.Numero > 0) {
        donde += QStringLiteral(" AND RMT_ENVI = ?");
        valores.push_back(rtl::Variant(int64_t(k.Numero)));
    }
    if (k.Desde) {
        donde += QStringLiteral(" AND FEC_INIC >= ?");
        valores.push_back(rtl::TDateTime(rtl::DateOf(*k.Desde)));
    }
    // The end is exclusive at the next midnight: a limit of 15 March 17:30 becomes "before 16
    // March 00:00", so a send started at 23:59 on the 15th is included.
    if (k.Hasta) {
        donde += QStringLiteral(" AND FEC_INIC < ?");
        valores.push_back(rtl::TDateTime(rtl::DateOf(*k.Hasta) + 1.0));
    }
    QSqlQuery n = db.Exec(QStringLiteral("SELECT COUNT(*) FROM SV_ENVIO") + donde, valores);
    const int total = n.next() ? n.value(0).toInt() : 0;
    n.finish();
    // A limit of 0 or less becomes 1, and 5000 becomes 1000.
    const int maximo = std::clamp(k.Maximo, 1, kMaximoHistorial);
    // Only fixed column names and the clamped integer are put into the text; caller values go
    // through markers. Selecting NULL when no number is given keeps the document out of listings
    // without moving the later columns.
    QSqlQuery q = db.Exec(
        QStringLiteral("SELECT RMT_ENVI, COD_USUA, DIR_ESTA, FEC_INIC, FEC_FINA, COD_EMPR, TIP_INTE, FEC_PROC,"
                       " NRO_CONS, NUM_LEID, NUM_ENVI, NUM_ACEP, NUM_RECH, RES_CORR, EST_ENVI, TXT_ERRO, %1,"
                       " RMT_IPRO, IDE_CORR, COD_SERV FROM SV_ENVIO")
                .arg(k.Numero > 0 ? QStringLiteral("DOC_ERRO") : QStringLiteral("NULL")) +
            donde + QStringLiteral(" ORDER BY RMT_ENVI DESC LIMIT %1").arg(maximo),
        valores);
    rtl::VariantArray filas;
    std::vector<QString> servidores;  // of each row, to tell runs still going from interrupted ones
    // A missing number stays null, so a send not yet completed differs from one that counted 0; a
    // missing text becomes empty.
    const auto entero = [](const QVariant& v) { return v.isNull() ? rtl::Variant::Null() : rtl::Variant(int32_t(v.toInt())); };
    const auto texto = [](const QVariant& v) { return rtl::Variant(v.isNull() ? QString() : v.toString().trimmed()); };
    while (q.next()) {
        const int tipo = q.value(6).toInt();
        // The interface name, inserted at element 7, has no column of its own, so later elements
        // sit one past their column: the state is column 14 but element 15, the index used further
        // down.
        filas.push_back(rtl::VarArrayOf({rtl::Variant(int32_t(q.value(0).toLongLong())), texto(q.value(1)),
                                         texto(q.value(2)), FechaDe(q.value(3)), FechaDe(q.value(4)),
                                         entero(q.value(5)), int32_t(tipo), NombreInterfaz(tipo), FechaDe(q.value(7)),
                                         entero(q.value(8)), entero(q.value(9)), entero(q.value(10)),
                                         entero(q.value(11)), entero(q.value(12)), entero(q.value(13)),
                                         texto(q.value(14)), texto(q.value(15)), texto(q.value(16)),
                                         entero(q.value(17)), texto(q.value(18))}));
        // Kept beside the rows, at the same index, because the server is not part of the answer.
        servidores.push_back(q.value(19).toString().trimmed());
    }
    q.finish();
    // Whether the server of a run still going is alive, asked once per server after the rows
    // are read (the check uses the same connection).
    QHash<QString, bool> vivos;
    for (size_t i = 0; i < filas.size(); ++i) {
        // A reference into the row, so assigning to it changes the answer in place; the table
        // itself is not updated here.
        rtl::Variant& estado = filas[i].Elements()[15];
        // A row without a server name cannot be checked and keeps its recorded state.
        if (estado.AsString() != QLatin1String(kEnvioEnCurso) || servidores[i].isEmpty()) continue;
        if (!vivos.contains(servidores[i]))
            vivos.insert(servidores[i], appserver::ServerInstanceAlive(db, servidores[i]));
        if (!vivos.value(servidores[i])) estado = QString(kEnvioInterrumpido);
    }
    return rtl::VarArrayOf({int32_t(total), rtl::Variant(std::move(filas))});
}

}  // namespace interfaz
