/*
 * Runs a dataset's SQL through its connection, loads the whole result into the record store and
 * writes posted rows back as generated statements. Prepare resolves the text once, and opening,
 * executing and posting all work from that FResolved. InternalOpen chooses between a libpq reader,
 * a kept SQLite query and a plain driver query, then hands the rows to ReadRows, which knows them
 * only as a TRowSource. Poster finds the table and its key for inserts, updates and deletes, and
 * RunPosted executes them and checks that a row was hit.
 */
#include "db/sqlquery.h"

#include "db/dberrors.h"
#include "db/pgreader.h"
#include "db/recordstore.h"
#include "db/rowsource.h"
#include "db/sqlitereader.h"
#include "db/sqlrowposter.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <exception>
#include <sqlite3.h>

namespace db {

TSQLQuery::TSQLQuery(QObject* owner, const QString& name) : TDataSet(owner, name) {}

TSQLQuery::~TSQLQuery() = default;

// Builds the operation name carried by errors: for a query object named Orders, "Open" gives
// "TSQLQuery::Open (Orders)".
QString TSQLQuery::Function(const char* Operation) const {
    QString f = QStringLiteral("TSQLQuery::") + QLatin1String(Operation);
    if (!objectName().isEmpty()) f += QStringLiteral(" (") + objectName() + u')';
    return f;
}

// Closing and unpreparing happen while FConnection is still the old connection. The resolved text
// came from that connection's ResolveSQL, so it must not be carried over to another.
void TSQLQuery::SetConnection(TSQLConnection* Connection) {
    if (Connection == FConnection) return;
    Close();
    Unprepare();
    FConnection = Connection;
}

// There is no test for equal text here, so assigning the same lines again still closes the dataset
// and parses the parameters anew.
void TSQLQuery::SetSQL(const QStringList& Lines) {
    Close();
    Unprepare();
    FSQL = Lines;
    FParams.ParseSQL(Text(), true);
}

TSQLConnection& TSQLQuery::CheckConnection() const {
    if (!FConnection) DatabaseError(QStringLiteral("Falta la conexión de la consulta"), this);
    return *FConnection;
}

// The connection is checked even when the text is already prepared, because callers dereference
// FConnection straight after. FPrepared is set last, so if resolving throws, the next call tries
// again.
void TSQLQuery::Prepare() {
    TSQLConnection& c = CheckConnection();
    if (FPrepared) return;
    if (Text().trimmed().isEmpty()) DatabaseError(QStringLiteral("La consulta no tiene sentencia"), this);
    FResolved = c.ResolveSQL(Text());
    FPrepared = true;
}

void TSQLQuery::ExecSQL() {
    Prepare();
    QSqlQuery q = FConnection->ExecuteResolved(FResolved, &FParams, true, Function("ExecSQL"));
    FRowsAffected = q.numRowsAffected();
}

namespace {

// Rows through the driver's values; SQLite's straight from its statement handle.
class TQtRows final : public TRowSource {
public:
    TQtRows(QSqlQuery& Q, const TSQLDialect& Dialect) : FQ(Q), FDialect(Dialect), FSqlite(Q) {}
    /// SQLite: the layout Kept last gave is used again while the columns it came from stay
    /// the same. Worked out anew when they changed, unless OnlyIfSame: then false.
    bool KeepLayout(TStatementCache::TKeptQuery& Kept, bool OnlyIfSame = false) {
        // Other drivers get false and leave FLayout null, so their columns are described by the
        // driver's query.
        if (!FSqlite.Statement()) return false;
        const QByteArray key = FSqlite.LayoutKey();
        if (key != Kept.LayoutKey || Kept.Layout.size() != size_t(sqlite3_column_count(FSqlite.Statement()))) {
            if (OnlyIfSame) return false;
            // FLayout is still null here, so ColumnCount asks the driver's query and not the
            // vector being refilled. That is also why OnlyIfSame returns earlier: after Rerun the
            // driver's record still describes its own last run.
            Kept.Layout.clear();
            for (int i = 0, n = ColumnCount(); i < n; ++i) Kept.Layout.push_back(FDialect.ColumnDef(FQ, i));
            Kept.LayoutKey = key;
        }
        // This points into the cache entry, which must therefore stay in place until the rows have
        // been read.
        FLayout = &Kept.Layout;
        return true;
    }
    int ColumnCount() const override { return FLayout ? int(FLayout->size()) : FQ.record().count(); }
    TFieldDef ColumnDef(int Col) const override {
        return FLayout ? (*FLayout)[size_t(Col)] : FDialect.ColumnDef(FQ, Col);
    }
    // FSqlite steps the very statement FQ holds, so reading must stay on one side; moving both
    // would lose rows.
    bool Next() override { return FSqlite.Statement() ? FSqlite.Next() : FQ.next(); }
    void AppendTo(TRecordStore& Rows, int Col, TFieldType T) const override {
        if (FSqlite.Statement()) FSqlite.AppendTo(Rows, Col, T, FDialect);
        else Rows.Append(Col, FDialect.FromDatabase(FQ.value(Col), T));
    }
    QSqlError Error() const override { return FSqlite.Statement() ? FSqlite.Error() : FQ.lastError(); }

private:
    QSqlQuery& FQ;
    const TSQLDialect& FDialect;
    TSqliteRows FSqlite;
    const std::vector<TFieldDef>* FLayout = nullptr;
};

// Leaves a kept statement reset however its rows were left, so it holds no read snapshot.
struct TFinish {
    QSqlQuery& Q;
    ~TFinish() { Q.finish(); }
};

// A kept statement that failed is let go: the next run prepares it afresh.
struct TForgetOnFailure {
    TStatementCache& Cache;
    const QString& Text;
    // The count at construction is the baseline: with 0 on entry, an exception leaving
    // InternalOpen makes it 1 and the entry is dropped. A plain test for any exception would
    // misfire when the query is opened during another unwinding.
    const int Unwinding = std::uncaught_exceptions();
    ~TForgetOnFailure() {
        if (std::uncaught_exceptions() > Unwinding) Cache.Forget(Text);
    }
};

const QString kNoRows = QStringLiteral("La sentencia no devuelve un conjunto de resultados");

}  // namespace

void TSQLQuery::InternalOpen() {
    Prepare();
    TSQLConnection& c = *FConnection;
    const TSQLDialect& dialect = c.Dialect();
    QSqlDatabase db = c.Connection();
    std::vector<QVariant> values;
    const QString executing = QStringLiteral("Error al ejecutar la sentencia");
    // PostgreSQL through libpq on the driver's connection, its statement kept prepared.
    if (pg_conn* pg = PgConnection(db)) {
        const QString text = c.BindMarkers(FResolved, &FParams, true, values);
        TPgRows rows(pg, c.Statements(), dialect, text, values, db.numericalPrecisionPolicy());
        // Ok is false for a failed prepare as well as a failed run; Prepared tells which message
        // applies.
        if (!rows.Ok())
            c.RaiseError(rows.Prepared() ? executing : QStringLiteral("Error al preparar la sentencia"), rows.Error(),
                         FResolved, Function("Open"));
        if (!rows.IsSelect()) DatabaseError(kNoRows, this);
        return ReadRows(rows);
    }
    // SQLite: the driver's query kept prepared on the connection for the next run of the text.
    if (dialect.HasFeature(TSQLDialect::TFeature::LocalFile)) {
        // The cache is keyed by the text returned here, with the values kept apart, so a later
        // open with equal text finds its prepared query.
        const QString text = c.BindMarkers(FResolved, &FParams, false, values);
        TStatementCache& cache = c.Statements();
        TStatementCache::TKeptQuery* kept = cache.Query(text);
        if (!kept) {
            QSqlQuery fresh(db);
            fresh.setForwardOnly(true);
            // Without values the statement ran directly before: its failure reads as running.
            if (!fresh.prepare(text))
                c.RaiseError(values.empty() ? executing : QStringLiteral("Error al preparar la sentencia"),
                             fresh.lastError(), FResolved, Function("Open"));
            kept = &cache.AddQuery(text, std::move(fresh));
        }
        QSqlQuery* q = &kept->Query;
        // Declared before finish so that it is destroyed after it: the query is finished first and
        // then, on failure, removed from the cache. In the opposite order finish would touch a
        // query already gone.
        const TForgetOnFailure forget{cache, text};
        const TFinish finish{*q};
        // Run again without the driver while the statement gives the columns it gave.
        if (!kept->LayoutKey.isEmpty()) {
            QSqlError error;
            // The first open of a text has no LayoutKey and skips this block. If the rerun works
            // but the columns differ, say after a table was altered, control falls through and the
            // driver executes the statement again.
            const TSqliteRows::TRerun run = TSqliteRows::Rerun(*q, values, error);
            if (run == TSqliteRows::TRerun::Failed) c.RaiseError(executing, error, FResolved, Function("Open"));
            if (run == TSqliteRows::TRerun::Ran) {
                TQtRows rows(*q, dialect);
                if (rows.KeepLayout(*kept, true)) return ReadRows(rows);
            }
        }
        // The driver's query knows nothing of what Rerun bound, so the values are set again.
        // Positions count from 0 here, but from 1 in SQLite's own calls.
        for (size_t i = 0; i < values.size(); ++i)
            q->bindValue(int(i), values[i]);
        if (!q->exec()) c.RaiseError(executing, q->lastError(), FResolved, Function("Open"));
        if (!q->isSelect()) DatabaseError(kNoRows, this);
        TQtRows rows(*q, dialect);
        // This must precede ReadRows, because the key of an undeclared column depends on the first
        // row. The stored key is what lets the next open try Rerun.
        rows.KeepLayout(*kept);
        return ReadRows(rows);
    }
    QSqlQuery q = c.ExecuteResolved(FResolved, &FParams, true, Function("Open"));
    if (!q.isSelect()) DatabaseError(kNoRows, this);
    TQtRows rows(q, dialect);
    ReadRows(rows);
}

// FieldDefs must be empty on entry: definitions are appended, and later Items(i) is taken to be
// column i.
void TSQLQuery::ReadRows(TRowSource& Source) {
    const int n = Source.ColumnCount();
    TFieldDefs& defs = FieldDefs();
    std::vector<TFieldType> types;
    types.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        TFieldDef d = Source.ColumnDef(i);
        // An unnamed second column becomes COLUMN2.
        if (d.Name.isEmpty()) d.Name = QStringLiteral("COLUMN%1").arg(i + 1);
        types.push_back(d.DataType);
        defs.Add(std::move(d));
    }
    TRecordStore& rows = Store();
    rows.Reset(n);
    while (Source.Next()) {
        for (int i = 0; i < n; ++i) {
            try {
                Source.AppendTo(rows, i, types[size_t(i)]);
            } catch (const rtl::ERangeError&) {
                // A column declared as a small integer kind that holds larger numbers (SQLite
                // stores any integer in any column) becomes a 64-bit integer column.
                if (!IsIntegerType(types[size_t(i)]) || types[size_t(i)] == TFieldType::ftLargeint) throw;
                // Suppose an ftSmallint column has read five rows and the sixth holds 70000. The
                // append raises, the column's type becomes ftLargeint, the five stored values are
                // converted and 70000 is appended again. This relies on the failed append having
                // added nothing, or the row would get two values for the column.
                types[size_t(i)] = TFieldType::ftLargeint;
                defs.Items(i).DataType = TFieldType::ftLargeint;
                for (int done = 0; done < rows.RowCount(); ++done)
                    rows.SetValue(done, i, ConvertToFieldType(rows.Value(done, i), TFieldType::ftLargeint));
                Source.AppendTo(rows, i, TFieldType::ftLargeint);
            }
        }
        rows.EndRow();
    }
    // Next returns false at the end and on a failure alike, so the two can be told apart only by
    // asking for the error after the loop.
    const QSqlError error = Source.Error();
    if (error.isValid())
        FConnection->RaiseError(QStringLiteral("Error al leer las filas"), error, FResolved, Function("Open"));
}

void TSQLQuery::RunPosted(const TSQLBoundStatement& S, bool MustFindRow) {
    QSqlQuery q = FConnection->ExecuteBound(S.Text, S.Values, Function("Post"));
    FRowsAffected = q.numRowsAffected();
    // Qt gives -1 when the driver cannot tell the number of rows, and that passes; just an exact 0
    // counts as a missing row.
    if (MustFindRow && FRowsAffected == 0)
        DatabaseError(QStringLiteral("No se encontró el registro o fue modificado por otro usuario"), this);
}

namespace {

// The key fields the database declares for a table, when the dataset marks none itself.
QStringList DeclaredKey(TSQLConnection& C, const QStringList& Table, const TFields& Fields) {
    // One field marked pfInKey is enough to leave the database unasked.
    for (const auto& f : Fields)
        if (f->ProviderFlags() & pfInKey) return {};
    if (Table.isEmpty()) return {};
    return C.Dialect().PrimaryKey(C.Connection(), Table);
}

}  // namespace

// Prepare has to come first, since without an FUpdateTable the table name is taken from the
// resolved text.
TSQLRowPoster TSQLQuery::Poster() {
    TSQLConnection& c = CheckConnection();
    Prepare();
    const QStringList table = FUpdateTable.isEmpty() ? SQLUpdateTableName(FResolved) : SQLTableNameParts(FUpdateTable);
    // The declared key is asked for once while the query is open.
    if (!FKeyKnown || FKeyTable != table) {
        FKeyNames = DeclaredKey(c, table, Fields());
        FKeyTable = table;
        FKeyKnown = true;
    }
    return TSQLRowPoster(c.Dialect(), table, Fields(), FKeyNames);
}

// The next open asks for the key again, so a key changed in the meantime is picked up.
void TSQLQuery::InternalClose() { FKeyKnown = false; }

void TSQLQuery::InternalPost(const TRecord* oldRecord, const TRecord& newRecord) {
    const TSQLRowPoster poster = Poster();
    if (!oldRecord) return RunPosted(poster.Insert(newRecord), false);
    const TSQLBoundStatement s = poster.Update(*oldRecord, newRecord);
    // An empty statement is not sent, and FRowsAffected then keeps its earlier value.
    if (!s.IsEmpty()) RunPosted(s, true);
}

// Deleting a row that is already gone raises the same error as an update that finds none.
void TSQLQuery::InternalDelete(const TRecord& record) { RunPosted(Poster().Delete(record), true); }

}  // namespace db
