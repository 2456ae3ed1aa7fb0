#include "appserver/interface/marcado.h"
#include "appserver/interface/corrida.h"
#include "appserver/interface/lote.h"

#include "appserver/sqlvalues.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace interfaz {

namespace {

// Position of FEC_PROC among the grouping columns (kColumnasClave).
constexpr int kColFecProc = 1;

// One grouping value as comparable text, appended to a key: dates by their ISO day, numbers
// by value, texts trimmed (fixed-length columns come back padded on some databases), null
// apart. Written straight into the key, as it runs once per value of every pending movement.
void Agregar(QString& k, int columna, const QVariant& v) {
    const auto numero = [&k](auto x) {
        char b[32];
        const auto r = std::to_chars(b, b + sizeof b, x);
        k.append(QLatin1StringView(b, r.ptr - b));
    };
    if (v.isNull()) {
        k.append(u'\x01');
    } else if (columna == kColFecProc) {
        if (v.typeId() == QMetaType::QDate) k.append(v.toDate().toString(Qt::ISODate));
        else if (v.typeId() == QMetaType::QDateTime) k.append(v.toDateTime().date().toString(Qt::ISODate));
        else k.append(QStringView(v.toString()).trimmed().left(10));
    } else {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: numero(v.toLongLong()); break;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            if (d == std::floor(d) && std::fabs(d) < 9.0e15) numero(static_cast<long long>(d));
            else numero(d);
            break;
        }
        default: {
            const QString s = v.toString();
            k.append(QStringView(s).trimmed());
        }
        }
    }
    k.append(u'\x02');
}

QString Llave(const std::vector<QVariant>& valores) {
    QString k;
    k.reserve(160);
    for (int i = 0; i < int(valores.size()); ++i)
        Agregar(k, i, valores[size_t(i)]);
    return k;
}

struct TRango {
    QString Dia;
    qlonglong Desde, Hasta;
    int Cantidad;
};

// Marks each range in one statement; false (nothing marked) when a range does not hold
// exactly the movements it was made of.
bool MarcarRangos(appserver::TDatabase& db, int32_t consecutivo, const std::vector<TRango>& rangos, int& marcados) {
    appserver::TTransaction tr(db);
    TLote u(db, "UPDATE NM_DNCMO SET EST_MOVI = ?, NRO_CONS = ? WHERE EST_MOVI = ?"
                " AND FEC_PROC = ? AND RMT_DNCM BETWEEN ? AND ?");
    for (const TRango& r : rangos) {
        if (u.Ejecutar({kMovimientoEnviado, consecutivo, kMovimientoPendiente, r.Dia, int64_t(r.Desde),
                        int64_t(r.Hasta)}) != r.Cantidad)
            return false;
        marcados += r.Cantidad;
    }
    tr.Commit();
    return true;
}

}  // namespace

QString SentenciaNumeros(const QString& sentencia) {
    static const QRegularExpression desde(QStringLiteral("\\bFROM\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression grupo(QStringLiteral("\\bGROUP\\s+BY\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    const int d = int(sentencia.indexOf(desde));
    const int g = int(sentencia.lastIndexOf(grupo));
    if (d < 0 || g < d) return QString();
    return QStringLiteral("SELECT RMT_DNCM ") + sentencia.mid(d, g - d);
}

int MarcarEnviados(appserver::TDatabase& db, const TComprobante& c, const QSet<qlonglong>* numeros) {
    // The voucher's keys and days; the pending movements of those days are then read once and
    // matched in memory, so the cost grows with the movements, not with movements x lines.
    QSet<QString> llaves;
    QSet<QString> dias;
    for (const TMovimiento& m : c.Lineas) {
        std::vector<QVariant> v;
        v.reserve(m.Clave.size());
        for (const rtl::Variant& x : m.Clave)
            v.push_back(appserver::ToSqlValue(x));
        llaves.insert(Llave(v));
        QString dia;
        Agregar(dia, kColFecProc, v[size_t(kColFecProc)]);
        dias.insert(dia.chopped(1));
    }
    // Per day, runs of sent movements (by number) with no other pending movement between them.
    std::vector<qlonglong> enviados;
    std::vector<TRango> rangos;
    const QString columnas = kColumnasClave.join(u',');
    {
        TLote consulta(db, QStringLiteral("SELECT RMT_DNCM,") + columnas +
                               QStringLiteral(" FROM NM_DNCMO WHERE FEC_PROC = ? AND EST_MOVI = ?"));
        for (const QString& dia : std::as_const(dias)) {
            std::vector<std::pair<qlonglong, bool>> pendientes;  // number, sent
            std::vector<QVariant> clave(size_t(kColumnasClave.size()));
            consulta.Consultar({dia, kMovimientoPendiente}, [&](const std::vector<QVariant>& f) {
                std::copy(f.begin() + 1, f.end(), clave.begin());
                const qlonglong id = f[0].toLongLong();
                pendientes.emplace_back(id, llaves.contains(Llave(clave)) && (!numeros || numeros->contains(id)));
            });
            std::sort(pendientes.begin(), pendientes.end());
            for (size_t i = 0; i < pendientes.size(); ++i) {
                const auto [id, enviado] = pendientes[i];
                if (!enviado) continue;
                enviados.push_back(id);
                if (i > 0 && pendientes[i - 1].second) {
                    rangos.back().Hasta = id;
                    ++rangos.back().Cantidad;
                } else {
                    rangos.push_back({dia, id, id, 1});
                }
            }
        }
    }  // the query is done before anything is marked
    int marcados = 0;
    if (MarcarRangos(db, c.Consecutivo, rangos, marcados)) return marcados;
    // A movement came or went between the reading and the marking: one by one.
    marcados = 0;
    appserver::TTransaction tr(db);
    TLote u(db, "UPDATE NM_DNCMO SET EST_MOVI = ?, NRO_CONS = ? WHERE EST_MOVI = ? AND RMT_DNCM = ?");
    for (qlonglong id : enviados)
        marcados += u.Ejecutar({kMovimientoEnviado, c.Consecutivo, kMovimientoPendiente, int64_t(id)});
    tr.Commit();
    return marcados;
}

}  // namespace interfaz
