#pragma once
// Many rows written by one INSERT of the interface, inside the caller's transaction. On SQLite
// the statement is prepared once for one row and once for many, and runs on the connection's
// own handle, many rows at a time; on PostgreSQL the rows go in chunks, each chunk one
// statement whose values travel as one array per column (unnest), so a chunk costs one round
// trip to the server instead of one per row. Rows are held until their statement runs: call
// Terminar before the transaction commits.
#include "appserver/database.h"
#include "appserver/interface/lote.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace interfaz {

/// A column written: its name and the PostgreSQL type its array is read as (an unbounded
/// type: the column's own length is checked when the value is stored, as for one row).
struct TColumnaInsercion {
    QString Nombre;
    QString TipoPg;
};

class TInsercion {
public:
    /// "INSERT INTO tabla (columnas) VALUES (...) sufijo"; sufijo may be an ON CONFLICT
    /// clause. Rows of one chunk must not repeat a key that clause updates (PostgreSQL refuses
    /// to update a row twice in one statement).
    TInsercion(appserver::TDatabase& db, const QString& tabla, const std::vector<TColumnaInsercion>& columnas,
               const QString& sufijo, int filasPorEnvio = 5000);
    ~TInsercion();
    TInsercion(const TInsercion&) = delete;
    TInsercion& operator=(const TInsercion&) = delete;

    /// One row, its values in the order of the columns.
    void Agregar(std::initializer_list<TValor> fila);
    /// Writes the rows still held; rtl::EDatabaseError as the statement fails.
    void Terminar();

private:
    // SQLite: the statement of FFilasPorPaso rows, and the rows held for it, their texts in
    // UTF-8 in one buffer (in UTF-16 in another, for a text with a lone surrogate).
    struct TGuardado {
        TValor::TTipo Tipo;
        bool TextoNulo;
        bool Utf16;
        int64_t Entero;  // or the text's start in its buffer
        qsizetype Largo;
    };
    void Guardar(TGuardado& g, QStringView texto);
    void EscribirFilas();
    std::unique_ptr<TLote> FLote;
    std::unique_ptr<TLote> FVarias;
    std::vector<TGuardado> FGuardados;
    std::string FUtf8;
    QString FUtf16;
    size_t FColumnas = 0;
    size_t FFilasPorPaso = 1;
    std::vector<QString> FArreglos;  // PostgreSQL: per column, its array literal so far
    int FFilas = 0;
    int FFilasPorEnvio;
};

}  // namespace interfaz
