// Statement text and grid helpers: the WHERE clause of a client dataset's statement, a new
// ordering for a query, the words of a phrase, a dataset through the application-level
// component that owns it, and the grid column of a field.
#include "library/UGnLibre.h"

#include "db/datasetmodel.h"
#include "db/dberrors.h"
#include "host/application.h"
#include "rtl/exceptions.h"
#include "rtl/text.h"

#include <QTableView>

namespace {

// Positions and lengths in these helpers are signed 16-bit: a longer text is refused instead
// of being measured with a wrapped number.
constexpr int kLargoMaximo = 32767;

void ComprobarLargo(const QString& texto) {
    if (texto.size() > kLargoMaximo)
        throw rtl::ERangeError(
            QStringLiteral("Longitud de texto fuera de rango: %1 caracteres (permitido hasta 32767)")
                .arg(texto.size()));
}

// 1-based position of the first occurrence of the keyword in the upper-cased text; 0 when absent.
int Posicion(const QString& mayusculas, QLatin1StringView clave) {
    return int(mayusculas.indexOf(clave)) + 1;
}

// The statement as the platform's text of its lines (each line followed by CR LF), or the
// command text when it has no lines.
QString TextoSentencia(const SClientDataSet& q) {
    if (q.SQL().isEmpty()) return q.CommandText();
    QString t;
    for (const QString& l : q.SQL())
        t += l + QStringLiteral("\r\n");
    return t;
}

} // namespace

QString TDtmGnLibre::SentenciaWhere(SClientDataSet* pQry) {
    const QString t = TextoSentencia(*pQry);
    ComprobarLargo(t);
    // ASCII upper-casing keeps every position of t.
    const QString u = rtl::UpperCase(t);
    const int p = Posicion(u, QLatin1StringView("WHERE"));
    if (p == 0) return QString();
    int e = int(t.size());
    if (const int g = Posicion(u, QLatin1StringView("GROUP BY")); g > 0) e = g - 1;
    if (const int o = Posicion(u, QLatin1StringView("ORDER BY")); o > 0) e = o - 1;
    // E - P characters from P: the character at E (the one before the keyword, or the last
    // one) is left out; callers rely on that.
    return e - p > 0 ? t.mid(p - 1, e - p) : QString();
}

void TDtmGnLibre::VerOrden(SQuery* pQuery, const QString& pStFiltro) {
    pQuery->Close();
    const QString t = pQuery->SQLText();
    QStringList lineas = pQuery->SQL();
    if (const int p = Posicion(rtl::UpperCase(t), QLatin1StringView("ORDER BY")); p > 0)
        lineas = QStringList{t.left(p - 1)};
    lineas << QStringLiteral(" ORDER BY ") + pStFiltro;
    pQuery->SetSQL(lineas);
    pQuery->Open();
}

TArrayPalabras TDtmGnLibre::SepararPalabras(const QString& pStFrase) {
    ComprobarLargo(pStFrase);
    TArrayPalabras r;
    QString w;
    auto cerrar = [&] {
        if (!rtl::Trim(w).isEmpty()) r.append(w);
        w.clear();
    };
    for (const QChar c : pStFrase) {
        if (c == u' ') cerrar();
        else w += c;
    }
    cerrar();
    return r;
}

db::TDataSet* TDtmGnLibre::BuscarDataset(db::TDataSet* pDataset) {
    const QObject* dueno = pDataset->Owner();
    if (!dueno || !dueno->objectName().contains(u'_')) return pDataset;
    const QObject* global = host::Application()->FindComponent(dueno->objectName());
    if (!global) return pDataset;
    QObject* c = db::FindComponent(global, pDataset->Name());
    if (!c) return nullptr;
    auto* ds = qobject_cast<db::TDataSet*>(c);
    if (!ds) throw rtl::EInvalidCast(QStringLiteral("Conversión de clase no válida"));
    return ds;
}

int32_t TDtmGnLibre::NumeroColumna(QTableView* Grilla, const QString& NomCampo) {
    // The grid's columns are those of its dataset model; a grid without one has none.
    const auto* columnas = qobject_cast<const db::TDataSetModel*>(Grilla->model());
    const int cuenta = columnas ? columnas->columnCount() : 0;
    for (int i = 0;; ++i) {
        if (i >= cuenta) db::ListIndexError(i);
        const db::TField* f = columnas->FieldOf(i);
        if (f && f->FieldName() == NomCampo) return i;
    }
}
