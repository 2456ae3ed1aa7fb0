#include "appserver/interface/insercion.h"

#include "rtl/exceptions.h"

#include <QStringEncoder>

namespace interfaz {

namespace {

// Markers a SQLite statement of several rows takes at most (the limit of older SQLite builds).
constexpr size_t kMarcasPorPaso = 999;
constexpr size_t kFilasPorPasoMax = 64;

// One element of a PostgreSQL array literal: NULL, a number, or a text in double quotes with
// its quotes and backslashes escaped.
void Elemento(QString& a, const TValor& v) {
    if (a.size() > 1) a.append(u',');
    switch (v.Tipo) {
    case TValor::TTipo::Nulo: a.append(u"NULL"); return;
    case TValor::TTipo::Entero: a.append(QString::number(v.Entero)); return;
    case TValor::TTipo::Texto:
        if (v.TextoNulo) {
            a.append(u"NULL");
            return;
        }
        a.append(u'"');
        for (const QChar c : v.Texto) {
            if (c == u'"' || c == u'\\') a.append(u'\\');
            a.append(c);
        }
        a.append(u'"');
    }
}

}  // namespace

TInsercion::TInsercion(appserver::TDatabase& db, const QString& tabla, const std::vector<TColumnaInsercion>& columnas,
                       const QString& sufijo, int filasPorEnvio)
    : FColumnas(columnas.size()), FFilasPorEnvio(std::max(1, filasPorEnvio)) {
    QStringList nombres, marcas;
    for (const TColumnaInsercion& c : columnas) nombres << c.Nombre;
    const QString inicio = QStringLiteral("INSERT INTO %1 (%2) ").arg(tabla, nombres.join(QStringLiteral(", ")));
    if (db.LocalFile()) {
        for (size_t i = 0; i < columnas.size(); ++i) marcas << QStringLiteral("?");
        const QString fila = QStringLiteral("(") + marcas.join(QStringLiteral(", ")) + u')';
        const QString fin = sufijo.isEmpty() ? QString() : u' ' + sufijo;
        FLote = std::make_unique<TLote>(db, inicio + QStringLiteral("VALUES ") + fila + fin);
        FFilasPorPaso = std::max<size_t>(1, std::min(kFilasPorPasoMax, kMarcasPorPaso / std::max<size_t>(1, FColumnas)));
        QStringList filas;
        for (size_t i = 0; i < FFilasPorPaso; ++i) filas << fila;
        FVarias = std::make_unique<TLote>(db, inicio + QStringLiteral("VALUES ") + filas.join(QStringLiteral(", ")) + fin);
        FGuardados.reserve(FColumnas * FFilasPorPaso);
        return;
    }
    for (const TColumnaInsercion& c : columnas) marcas << QStringLiteral("CAST(? AS %1[])").arg(c.TipoPg);
    FLote = std::make_unique<TLote>(db, inicio + QStringLiteral("SELECT * FROM unnest(") +
                                            marcas.join(QStringLiteral(", ")) + QStringLiteral(")") +
                                            (sufijo.isEmpty() ? QString() : u' ' + sufijo));
    FArreglos.resize(columnas.size(), QStringLiteral("{"));
}

TInsercion::~TInsercion() = default;

void TInsercion::Agregar(std::initializer_list<TValor> fila) {
    if (fila.size() != FColumnas)
        throw rtl::EDatabaseError(
            QStringLiteral("La fila tiene %1 valores y la inserción %2 columnas").arg(fila.size()).arg(FColumnas));
    if (FArreglos.empty()) {
        for (const TValor& v : fila) {
            FGuardados.push_back({v.Tipo, v.TextoNulo, false, v.Entero, 0});
            if (v.Tipo == TValor::TTipo::Texto) Guardar(FGuardados.back(), v.Texto);
        }
        if (FGuardados.size() == FColumnas * FFilasPorPaso) EscribirFilas();
        return;
    }
    size_t i = 0;
    for (const TValor& v : fila) Elemento(FArreglos[i++], v);
    if (++FFilas >= FFilasPorEnvio) Terminar();
}

// A text held for SQLite: as UTF-8, the database's own encoding, in the buffer of the held
// rows; a text with a lone surrogate as it is, for SQLite's own conversion to decide.
void TInsercion::Guardar(TGuardado& g, QStringView texto) {
    const size_t desde = FUtf8.size();
    FUtf8.resize(desde + size_t(texto.size()) * 3);
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* fin = utf8.appendToBuffer(FUtf8.data() + desde, texto);
    if (utf8.hasError()) {
        FUtf8.resize(desde);
        g.Utf16 = true;
        g.Entero = FUtf16.size();
        g.Largo = texto.size();
        FUtf16.append(texto);
        return;
    }
    FUtf8.resize(size_t(fin - FUtf8.data()));
    g.Entero = int64_t(desde);
    g.Largo = qsizetype(FUtf8.size() - desde);
}

// The rows held on SQLite, in order: a full set of them by the statement of several rows, the
// rest one by one.
void TInsercion::EscribirFilas() {
    TLote& lote = FGuardados.size() == FColumnas * FFilasPorPaso ? *FVarias : *FLote;
    const size_t porPaso = &lote == FVarias.get() ? FGuardados.size() : FColumnas;
    for (size_t desde = 0; desde < FGuardados.size(); desde += porPaso) {
        lote.Reiniciar();
        for (size_t i = 0; i < porPaso; ++i) {
            const TGuardado& g = FGuardados[desde + i];
            TValor v;
            v.Tipo = g.Tipo;
            v.TextoNulo = g.TextoNulo;
            if (g.Tipo != TValor::TTipo::Texto) {
                v.Entero = g.Entero;
                lote.Valor(int(i), v);
            } else if (g.Utf16) {
                v.Texto = QStringView(FUtf16).mid(qsizetype(g.Entero), g.Largo);
                lote.Valor(int(i), v);
            } else {
                lote.ValorUtf8(int(i), FUtf8.data() + g.Entero, int(g.Largo));
            }
        }
        lote.Paso();
    }
    FGuardados.clear();
    FUtf8.clear();  // the buffers stay for the next rows
    FUtf16.resize(0);
}

void TInsercion::Terminar() {
    if (!FGuardados.empty()) EscribirFilas();
    if (FFilas == 0) return;
    std::vector<rtl::Variant> valores;
    valores.reserve(FArreglos.size());
    for (QString& a : FArreglos) {
        a.append(u'}');
        valores.emplace_back(a);
        a = QStringLiteral("{");
    }
    FFilas = 0;
    FLote->Ejecutar(valores);
}

}  // namespace interfaz
