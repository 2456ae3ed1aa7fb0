#include "appserver/interface/marcado.h"
#include "appserver/interface/corrida.h"
#include "appserver/interface/lote.h"

#include "appserver/sqlvalues.h"

#include <QDateTime>
#include <QSet>

namespace interfaz {

namespace {

// Position of FEC_PROC among the grouping columns (kColumnasClave).
constexpr int kColFecProc = 1;

// One grouping value as comparable text: dates by their ISO day, numbers by value, texts
// trimmed (fixed-length columns come back padded on some databases), null apart.
QString Normal(int columna, const QVariant& v) {
    if (v.isNull()) return QStringLiteral("\x01");
    if (columna == kColFecProc) {
        if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
        if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date().toString(Qt::ISODate);
        return v.toString().trimmed().left(10);
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(v.toDouble(), 'g', 15);
    default: return v.toString().trimmed();
    }
}

QString Llave(const std::vector<QVariant>& valores) {
    QString k;
    for (int i = 0; i < int(valores.size()); ++i) k += Normal(i, valores[size_t(i)]) + u'\x02';
    return k;
}

} // namespace

int MarcarEnviados(appserver::TDatabase& db, const TComprobante& c) {
    // The voucher's keys and days; the pending movements of those days are then read once and
    // matched in memory, so the cost grows with the movements, not with movements x lines.
    QSet<QString> llaves;
    QSet<QString> dias;
    for (const TMovimiento& m : c.Lineas) {
        std::vector<QVariant> v;
        v.reserve(m.Clave.size());
        for (const rtl::Variant& x : m.Clave) v.push_back(appserver::ToSqlValue(x));
        llaves.insert(Llave(v));
        dias.insert(Normal(kColFecProc, v[size_t(kColFecProc)]));
    }
    const QString columnas = kColumnasClave.join(u',');
    std::vector<qlonglong> ids;
    for (const QString& dia : std::as_const(dias)) {
        QSqlQuery q = db.Exec(QStringLiteral("SELECT RMT_DNCM,") + columnas +
                                  QStringLiteral(" FROM NM_DNCMO WHERE FEC_PROC = ? AND EST_MOVI = ?"),
                              {dia, kMovimientoPendiente});
        std::vector<QVariant> v(size_t(kColumnasClave.size()));
        while (q.next()) {
            for (int i = 0; i < kColumnasClave.size(); ++i) v[size_t(i)] = q.value(i + 1);
            if (llaves.contains(Llave(v))) ids.push_back(q.value(0).toLongLong());
        }
    }
    appserver::TTransaction tr(db);
    TLote u(db, "UPDATE NM_DNCMO SET EST_MOVI = ?, NRO_CONS = ? WHERE RMT_DNCM = ? AND EST_MOVI = ?");
    int marcados = 0;
    for (qlonglong id : ids)
        marcados += u.Ejecutar({kMovimientoEnviado, c.Consecutivo, int64_t(id), kMovimientoPendiente});
    tr.Commit();
    return marcados;
}

} // namespace interfaz
