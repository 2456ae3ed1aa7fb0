#include "appserver/interface/marcado.h"
#include "appserver/interface/corrida.h"
#include "appserver/interface/lote.h"

#include "appserver/sqlvalues.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>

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

[[noreturn]] void Ocupados(int32_t consecutivo) {
    throw EMovimientosOcupados(QStringLiteral("El comprobante %1 no se registró: los movimientos ya se están enviando "
                                              "o ya fueron enviados por otro proceso")
                                   .arg(consecutivo));
}

// Runs of consecutive numbers beyond which a server database gets the numbers as arrays: each
// statement is a round trip there.
constexpr size_t kTramosPorSentencia = 8;
constexpr size_t kNumerosPorArreglo = 10000;

// Marks the movements of the given numbers, each statement changing exactly as many pending
// movements as it names: one per run of consecutive numbers or, on a server database with
// many runs, one per array of numbers.
int MarcarNumeros(appserver::TDatabase& db, int16_t empresa, int32_t consecutivo, std::vector<qlonglong> numeros,
                  const QString& estado) {
    std::sort(numeros.begin(), numeros.end());
    numeros.erase(std::unique(numeros.begin(), numeros.end()), numeros.end());
    std::vector<std::pair<size_t, size_t>> tramos;  // [from, to) positions of consecutive numbers
    for (size_t i = 0; i < numeros.size();) {
        size_t j = i + 1;
        while (j < numeros.size() && numeros[j] == numeros[j - 1] + 1) ++j;
        tramos.emplace_back(i, j);
        i = j;
    }
    if (!db.LocalFile() && tramos.size() > kTramosPorSentencia) {
        TLote u(db, "UPDATE NM_DNCMO SET EST_MOVI = ?, NRO_CONS = ? WHERE EST_MOVI = ? AND COD_EMPR = ?"
                    " AND RMT_DNCM = ANY(CAST(? AS BIGINT[]))");
        for (size_t i = 0; i < numeros.size(); i += kNumerosPorArreglo) {
            const size_t fin = std::min(numeros.size(), i + kNumerosPorArreglo);
            QString arreglo = QStringLiteral("{");
            for (size_t k = i; k < fin; ++k) {
                if (k > i) arreglo += u',';
                arreglo += QString::number(numeros[k]);
            }
            arreglo += u'}';
            if (u.Ejecutar({estado, consecutivo, kMovimientoPendiente, empresa, arreglo}) != int(fin - i))
                Ocupados(consecutivo);
        }
        return int(numeros.size());
    }
    TLote u(db, "UPDATE NM_DNCMO SET EST_MOVI = ?, NRO_CONS = ? WHERE EST_MOVI = ? AND COD_EMPR = ?"
                " AND RMT_DNCM BETWEEN ? AND ?");
    for (const auto& [i, j] : tramos)
        if (u.Ejecutar({estado, consecutivo, kMovimientoPendiente, empresa, int64_t(numeros[i]),
                        int64_t(numeros[j - 1])}) != int(j - i))
            Ocupados(consecutivo);
    return int(numeros.size());
}

}  // namespace

QString SentenciaConNumeros(const QString& sentencia, bool sqlite) {
    static const QRegularExpression desde(QStringLiteral("\\bFROM\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression grupo(QStringLiteral("\\bGROUP\\s+BY\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    const int d = int(sentencia.indexOf(desde));
    const int g = int(sentencia.lastIndexOf(grupo));
    if (d < 0 || g < d) return QString();
    const QString agregado = sqlite ? QStringLiteral("group_concat(RMT_DNCM)")
                                    : QStringLiteral("string_agg(CAST(RMT_DNCM AS TEXT), ',')");
    return sentencia.left(d) + QStringLiteral(", ") + agregado + u' ' + kColumnaNumeros + u' ' + sentencia.mid(d);
}

bool LeerNumeros(const rtl::Variant& valor, std::vector<qlonglong>& numeros) {
    if (!valor.IsString()) return false;
    for (const QStringView n : QStringView(valor.RawString()).tokenize(u',')) {
        bool ok = false;
        numeros.push_back(n.trimmed().toLongLong(&ok));
        if (!ok) return false;
    }
    return true;
}

int MarcarEnviados(appserver::TDatabase& db, int16_t empresa, const TComprobante& c,
                   const std::vector<qlonglong>* numeros, const QString& estado) {
    // A line is made of at least one movement.
    if (numeros) {
        if (numeros->size() < c.Lineas.size()) Ocupados(c.Consecutivo);
        return MarcarNumeros(db, empresa, c.Consecutivo, *numeros, estado);
    }
    // The voucher's keys with the value each line must add up to (in cents), and its days; the
    // pending movements of those days are then read once and matched in memory, so the cost
    // grows with the movements, not with movements x lines.
    QHash<QString, long long> llaves;
    QSet<QString> dias;
    for (const TMovimiento& m : c.Lineas) {
        std::vector<QVariant> v;
        v.reserve(m.Clave.size());
        for (const rtl::Variant& x : m.Clave)
            v.push_back(appserver::ToSqlValue(x));
        llaves[Llave(v)] += std::llround(m.ValTran * 100.0);
        QString dia;
        Agregar(dia, kColFecProc, v[size_t(kColFecProc)]);
        dias.insert(dia.chopped(1));
    }
    std::vector<qlonglong> enviados;
    QHash<QString, long long> sumas;
    {
        TLote consulta(db, QStringLiteral("SELECT RMT_DNCM, VAL_TRAN,") + kColumnasClave.join(u',') +
                               QStringLiteral(" FROM NM_DNCMO WHERE FEC_PROC = ? AND EST_MOVI = ? AND COD_EMPR = ?"));
        std::vector<QVariant> clave(size_t(kColumnasClave.size()));
        for (const QString& dia : std::as_const(dias)) {
            consulta.Consultar({dia, kMovimientoPendiente, int32_t(empresa)}, [&](const std::vector<QVariant>& f) {
                std::copy(f.begin() + 2, f.end(), clave.begin());
                const QString k = Llave(clave);
                if (!llaves.contains(k)) return;
                enviados.push_back(f[0].toLongLong());
                sumas[k] += std::llround(f[1].toDouble() * 100.0);
            });
        }
    }  // the query is done before anything is marked
    // The movements found must add up to each line: a movement that went or came since the
    // lines were read would leave the books wrong.
    if (sumas != llaves) Ocupados(c.Consecutivo);
    return MarcarNumeros(db, empresa, c.Consecutivo, std::move(enviados), estado);
}

}  // namespace interfaz
