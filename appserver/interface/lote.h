#pragma once
// A statement of the interface prepared once on this thread's writer connection and run for
// many rows of values (bulk inserts and updates inside one transaction), or a query read row
// by row. Values bind as the
// server binds them everywhere (appserver::ToSqlValue). On SQLite the statement runs on the
// connection's own handle, without the per-value cost of the generic binding.
#include "appserver/database.h"
#include "rtl/variant.h"

#include <QSqlQuery>
#include <QString>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace interfaz {

/// One value of a row bound as it is, without a variant: an integer, a text or NULL. A null
/// text binds as the generic binding binds it: NULL on PostgreSQL, an empty text on SQLite.
struct TValor {
    enum class TTipo : uint8_t { Nulo, Entero, Texto };
    TTipo Tipo = TTipo::Nulo;
    bool TextoNulo = false;
    int64_t Entero = 0;
    QStringView Texto;

    TValor() = default;
    template <std::integral I>
    TValor(I v) : Tipo(TTipo::Entero), Entero(int64_t(v)) {}
    /// The text must outlive the call it is passed to.
    TValor(const QString& s) : Tipo(TTipo::Texto), TextoNulo(s.isNull()), Texto(s) {}
    /// The text cut to its first n characters, as QString::left cuts it.
    static TValor Corto(const QString& s, qsizetype n) {
        TValor v(s);
        v.Texto = v.Texto.left(n);
        return v;
    }
};

class TLote {
public:
    /// Prepares the statement; rtl::EDatabaseError with the driver's text when refused.
    TLote(appserver::TDatabase& db, const QString& sql);
    ~TLote();
    TLote(const TLote&) = delete;
    TLote& operator=(const TLote&) = delete;
    /// Binds the values in order and runs; returns the rows it changed.
    int Ejecutar(const std::vector<rtl::Variant>& valores);
    int Ejecutar(std::initializer_list<TValor> valores);
    /// A run bound value by value: Reiniciar, Valor for each marker (0-based), then Paso, which
    /// returns the rows it changed.
    void Reiniciar();
    void Valor(int i, const TValor& v);
    /// SQLite: a text already in UTF-8, bound where it is: it must stay until Paso.
    void ValorUtf8(int i, const char* texto, int bytes);
    int Paso();
    /// Binds the values in order, runs a query and hands each row's columns (as Qt SQL reads
    /// them: integers, doubles, texts, nulls) to fila.
    void Consultar(const std::vector<rtl::Variant>& valores,
                   const std::function<void(const std::vector<QVariant>&)>& fila);

private:
    void Enlazar(const std::vector<rtl::Variant>& valores);
    int EnlazarLite(int i, const rtl::Variant& v);
    int EnlazarTexto(int i, QStringView texto);
    [[noreturn]] void Fallo(const QString& texto) const;
    QSqlQuery FQuery;
    sqlite3* FLite = nullptr;
    sqlite3_stmt* FStmt = nullptr;
    struct TTexto {
        std::unique_ptr<char[]> Datos;
        size_t Capacidad = 0;
    };
    std::vector<TTexto> FTextos;  // per marker: the UTF-8 text bound to it
    QString FSql;
};

}  // namespace interfaz
