#include "appserver/interface/insercion.h"

#include "rtl/exceptions.h"

namespace interfaz {

namespace {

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
    : FFilasPorEnvio(std::max(1, filasPorEnvio)) {
    QStringList nombres, marcas;
    for (const TColumnaInsercion& c : columnas) nombres << c.Nombre;
    const QString inicio = QStringLiteral("INSERT INTO %1 (%2) ").arg(tabla, nombres.join(QStringLiteral(", ")));
    if (db.LocalFile()) {
        for (size_t i = 0; i < columnas.size(); ++i) marcas << QStringLiteral("?");
        FLote = std::make_unique<TLote>(db, inicio + QStringLiteral("VALUES (") + marcas.join(QStringLiteral(", ")) +
                                                QStringLiteral(")") + (sufijo.isEmpty() ? QString() : u' ' + sufijo));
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
    if (FArreglos.empty()) {
        FLote->Ejecutar(fila);
        return;
    }
    if (fila.size() != FArreglos.size())
        throw rtl::EDatabaseError(QStringLiteral("La fila tiene %1 valores y la inserción %2 columnas")
                                      .arg(fila.size())
                                      .arg(FArreglos.size()));
    size_t i = 0;
    for (const TValor& v : fila) Elemento(FArreglos[i++], v);
    if (++FFilas >= FFilasPorEnvio) Terminar();
}

void TInsercion::Terminar() {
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
