/*
 * Runs one SQL statement over many rows of values by one of two routes, chosen once in the
 * constructor: a raw SQLite statement held in FStmt, or Qt's FQuery when FStmt stays null. The
 * methods that bind and run branch on that pointer. Values are bound first, then Paso executes and
 * resets for the next row, while Consultar steps through the result itself. On SQLite, texts are
 * encoded into one reusable buffer per marker, which must stay unchanged until the step has run.
 * Failures end in Fallo, which raises with the statement's text.
 */
#include "appserver/interface/lote.h"

#include "appserver/sqlcheck.h"
#include "appserver/sqlitebind.h"
#include "appserver/sqlvalues.h"
#include "rtl/exceptions.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QStringEncoder>
#include <algorithm>
#include <sqlite3.h>

namespace interfaz {

namespace {

// The database's own message is preferred; the driver's text stands in when that is blank.
QString TextoDe(const QSqlError& e) {
    const QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.driverText().trimmed() : t;
}

}  // namespace

// The value bound as appserver::ToSqlValue and appserver::BindSqliteValue bind it, without
// the QVariant between them.
int TLote::EnlazarLite(int i, const rtl::Variant& v) {
    const int n = i + 1;
    if (v.IsEmptyOrNull()) return sqlite3_bind_null(FStmt, n);
    switch (v.VarType()) {
    // Any nonzero raw value is stored as 1, so true has a single form in the table.
    case rtl::varBoolean: return sqlite3_bind_int64(FStmt, n, v.RawInt() != 0);
    case rtl::varSingle:
    case rtl::varDouble: return sqlite3_bind_double(FStmt, n, v.RawDouble());
    case rtl::varCurrency: return sqlite3_bind_double(FStmt, n, v.AsFloat());
    case rtl::varDate: return EnlazarTexto(i, appserver::IsoDateText(rtl::TDateTime(v.RawDouble())));
    case rtl::varUInt64: return sqlite3_bind_int64(FStmt, n, sqlite3_int64(v.RawUInt()));
    default:
        if (v.IsOrdinal()) return sqlite3_bind_int64(FStmt, n, v.RawInt());
        if (v.IsString()) return EnlazarTexto(i, v.RawString());
        return EnlazarTexto(i, v.AsString());
    }
}

// A text goes as UTF-8, the database's own encoding, so SQLite stores it without converting it
// again; from a buffer of the marker that lives until the statement is bound again. A text
// with a lone surrogate goes as UTF-16, for SQLite's own conversion to decide.
int TLote::EnlazarTexto(int i, QStringView texto) {
    TTexto& b = FTextos[size_t(i)];
    // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 for its two
    // units, so 10 units can never need more than 30 bytes.
    const size_t maximo = size_t(texto.size()) * 3;
    // The buffer only grows, so later rows of similar length allocate nothing. Replacing it frees
    // memory the marker may still point to, so the bind below must follow before the next step.
    if (!b.Datos || b.Capacidad < maximo) {  // never a null pointer: SQLite would bind NULL
        b.Capacidad = std::max<size_t>(maximo, 64);
        b.Datos = std::make_unique<char[]>(b.Capacidad);
    }
    // Stateless makes an unfinished surrogate at the end of the text an error at once, instead of
    // holding it for a next call that never comes.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const char* fin = utf8.appendToBuffer(b.Datos.get(), texto);
    // SQLITE_TRANSIENT has SQLite copy the text, because this memory belongs to the caller and not
    // to the marker's buffer.
    if (utf8.hasError())
        return sqlite3_bind_text16(FStmt, i + 1, texto.utf16(), int(texto.size() * 2), SQLITE_TRANSIENT);
    return sqlite3_bind_text(FStmt, i + 1, b.Datos.get(), int(fin - b.Datos.get()), SQLITE_STATIC);
}

TLote::TLote(appserver::TDatabase& db, const QString& sql) : FSql(sql) {
    QSqlDatabase w = db.Writer();
    // A null handle also selects the Qt route, even for a local file.
    FLite = db.LocalFile() ? appserver::SqliteHandle(w) : nullptr;
    if (FLite) {
        // The length is in bytes, two per character. On an error SQLite leaves FStmt null, so
        // raising here leaks no statement even though the destructor will not run.
        if (sqlite3_prepare16_v2(FLite, sql.utf16(), int(sql.size() * 2), &FStmt, nullptr) != SQLITE_OK)
            Fallo(QString::fromUtf8(sqlite3_errmsg(FLite)));
        // One buffer per marker; the size of this vector is also the limit that Enlazar and Valor
        // check indexes against.
        FTextos.resize(size_t(sqlite3_bind_parameter_count(FStmt)));
        return;
    }
    FQuery = QSqlQuery(w);
    FQuery.setForwardOnly(true);
    if (!FQuery.prepare(sql)) Fallo(TextoDe(FQuery.lastError()));
}

TLote::~TLote() {
    if (FStmt) sqlite3_finalize(FStmt);
}

void TLote::Enlazar(const std::vector<rtl::Variant>& valores) {
    if (!FStmt) {
        for (size_t i = 0; i < valores.size(); ++i)
            FQuery.bindValue(int(i), appserver::ToSqlValue(valores[i]));
        return;
    }
    // SQLite refuses to bind while a statement is mid-run, which is how it stays if fila throws
    // inside Consultar. The reset keeps earlier bindings, so a row must supply a value for every
    // marker or the previous row's value is used again.
    sqlite3_reset(FStmt);
    for (size_t i = 0; i < valores.size(); ++i) {
        // A value beyond the statement's markers is refused by SQLite itself, as before.
        const int rc = i < FTextos.size()
                           ? EnlazarLite(int(i), valores[i])
                           : appserver::BindSqliteValue(FStmt, int(i) + 1, appserver::ToSqlValue(valores[i]));
        if (rc != SQLITE_OK) Fallo(QString::fromUtf8(sqlite3_errmsg(FLite)));
    }
}

int TLote::Ejecutar(const std::vector<rtl::Variant>& valores) {
    Enlazar(valores);
    return Paso();
}

int TLote::Ejecutar(std::initializer_list<TValor> valores) {
    Reiniciar();
    int i = 0;
    for (const TValor& v : valores) Valor(i++, v);
    return Paso();
}

void TLote::Reiniciar() {
    if (FStmt) sqlite3_reset(FStmt);
}

void TLote::Valor(int i, const TValor& v) {
    if (!FStmt) {
        switch (v.Tipo) {
        case TValor::TTipo::Nulo: FQuery.bindValue(i, QVariant()); break;
        case TValor::TTipo::Entero: FQuery.bindValue(i, QVariant(qlonglong(v.Entero))); break;
        case TValor::TTipo::Texto: FQuery.bindValue(i, v.TextoNulo ? QVariant(QString()) : QVariant(v.Texto.toString()));
        }
        return;
    }
    // With three markers, indexes 0 to 2 pass and 3 raises here, before EnlazarTexto could index
    // past the end of FTextos.
    if (size_t(i) >= FTextos.size()) Fallo(QStringLiteral("column index out of range"));
    const int rc = v.Tipo == TValor::TTipo::Entero ? sqlite3_bind_int64(FStmt, i + 1, v.Entero)
                   : v.Tipo == TValor::TTipo::Texto ? EnlazarTexto(i, v.Texto)
                                                    : sqlite3_bind_null(FStmt, i + 1);
    if (rc != SQLITE_OK) Fallo(QString::fromUtf8(sqlite3_errmsg(FLite)));
}

// FStmt is used without a test, so this may be called only on the SQLite route. With bytes at 0,
// texto is not used and an empty text is bound.
void TLote::ValorUtf8(int i, const char* texto, int bytes) {
    static const char vacio = 0;  // never a null pointer: SQLite would bind NULL
    if (sqlite3_bind_text(FStmt, i + 1, bytes > 0 ? texto : &vacio, bytes, SQLITE_STATIC) != SQLITE_OK)
        Fallo(QString::fromUtf8(sqlite3_errmsg(FLite)));
}

int TLote::Paso() {
    if (!FStmt) {
        if (!FQuery.exec()) Fallo(TextoDe(FQuery.lastError()));
        return FQuery.numRowsAffected();
    }
    // One step completes an insert or update. A returned row also counts as success, and the reset
    // drops any rows left.
    const int rc = sqlite3_step(FStmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The message is copied before the reset, as later calls on the connection may replace it.
        const QString texto = QString::fromUtf8(sqlite3_errmsg(FLite));
        sqlite3_reset(FStmt);
        Fallo(texto);
    }
    sqlite3_reset(FStmt);
    // This counts the connection's latest insert, update or delete, so it must be read before
    // another statement runs there.
    return sqlite3_changes(FLite);
}

void TLote::Consultar(const std::vector<rtl::Variant>& valores,
                      const std::function<void(const std::vector<QVariant>&)>& fila) {
    Enlazar(valores);
    // The same vector is refilled for every row, so fila must copy whatever it keeps.
    std::vector<QVariant> v;
    if (!FStmt) {
        if (!FQuery.exec()) Fallo(TextoDe(FQuery.lastError()));
        v.resize(size_t(FQuery.record().count()));
        while (FQuery.next()) {
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = FQuery.value(int(i));
            fila(v);
        }
        return;
    }
    v.resize(size_t(sqlite3_column_count(FStmt)));
    int rc;
    // The cursor is open while fila runs; running this same object from inside it would reset the
    // reading.
    while ((rc = sqlite3_step(FStmt)) == SQLITE_ROW) {
        for (int i = 0; i < int(v.size()); ++i) {
            switch (sqlite3_column_type(FStmt, i)) {
            case SQLITE_NULL: v[size_t(i)] = QVariant(); break;
            case SQLITE_INTEGER: v[size_t(i)] = QVariant(qlonglong(sqlite3_column_int64(FStmt, i))); break;
            case SQLITE_FLOAT: v[size_t(i)] = QVariant(sqlite3_column_double(FStmt, i)); break;
            default:
                // The size comes in bytes and is halved: "abc" is 6 bytes, 3 characters. QString
                // copies them, since SQLite's pointer does not survive the next step.
                v[size_t(i)] = QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(FStmt, i)),
                                       sqlite3_column_bytes16(FStmt, i) / 2);
            }
        }
        fila(v);
    }
    const QString texto = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(FLite));
    sqlite3_reset(FStmt);
    // Raised only after the reset, so the statement can be run again by a caller that catches the
    // error.
    if (!texto.isEmpty()) Fallo(texto);
}

void TLote::Fallo(const QString& texto) const { appserver::StatementError(texto, FSql); }

}  // namespace interfaz
