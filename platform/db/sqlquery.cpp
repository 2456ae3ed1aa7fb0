#include "db/sqlquery.h"

#include "db/dberrors.h"
#include "db/sqlitereader.h"
#include "db/sqlrowposter.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>

namespace db {

TSQLQuery::TSQLQuery(QObject* owner, const QString& name) : TDataSet(owner, name) {}

TSQLQuery::~TSQLQuery() = default;

QString TSQLQuery::Function(const char* Operation) const {
    QString f = QStringLiteral("TSQLQuery::") + QLatin1String(Operation);
    if (!objectName().isEmpty()) f += QStringLiteral(" (") + objectName() + u')';
    return f;
}

void TSQLQuery::SetConnection(TSQLConnection* Connection) {
    if (Connection == FConnection) return;
    Close();
    Unprepare();
    FConnection = Connection;
}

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

void TSQLQuery::InternalOpen() {
    Prepare();
    TSQLConnection& c = *FConnection;
    const TSQLDialect& dialect = c.Dialect();
    QSqlQuery q = c.ExecuteResolved(FResolved, &FParams, true, Function("Open"));
    if (!q.isSelect()) DatabaseError(QStringLiteral("La sentencia no devuelve un conjunto de resultados"), this);
    const int n = q.record().count();
    TFieldDefs& defs = FieldDefs();
    std::vector<TFieldType> types;
    types.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        TFieldDef d = dialect.ColumnDef(q, i);
        if (d.Name.isEmpty()) d.Name = QStringLiteral("COLUMN%1").arg(i + 1);
        types.push_back(d.DataType);
        defs.Add(std::move(d));
    }
    TRecordStore& rows = Store();
    rows.Reset(n);
    // SQLite rows come straight from the statement (texts as UTF-8, no driver values in
    // between); other drivers through Qt's values.
    TSqliteRows sqlite(q);
    auto next = [&] { return sqlite.Statement() ? sqlite.Next() : q.next(); };
    auto append = [&](int i, TFieldType t) {
        if (sqlite.Statement()) sqlite.AppendTo(rows, i, t, dialect);
        else rows.Append(i, dialect.FromDatabase(q.value(i), t));
    };
    while (next()) {
        for (int i = 0; i < n; ++i) {
            try {
                append(i, types[size_t(i)]);
            } catch (const rtl::ERangeError&) {
                // A column declared as a small integer kind that holds larger numbers (SQLite
                // stores any integer in any column) becomes a 64-bit integer column.
                if (!IsIntegerType(types[size_t(i)]) || types[size_t(i)] == TFieldType::ftLargeint) throw;
                types[size_t(i)] = TFieldType::ftLargeint;
                defs.Items(i).DataType = TFieldType::ftLargeint;
                for (int done = 0; done < rows.RowCount(); ++done)
                    rows.SetValue(done, i, ConvertToFieldType(rows.Value(done, i), TFieldType::ftLargeint));
                append(i, TFieldType::ftLargeint);
            }
        }
        rows.EndRow();
    }
    const QSqlError error = sqlite.Statement() ? sqlite.Error() : q.lastError();
    if (error.isValid()) c.RaiseError(QStringLiteral("Error al leer las filas"), error, FResolved, Function("Open"));
}

void TSQLQuery::RunPosted(const TSQLBoundStatement& S, bool MustFindRow) {
    QSqlQuery q = FConnection->ExecuteBound(S.Text, S.Values, Function("Post"));
    FRowsAffected = q.numRowsAffected();
    if (MustFindRow && FRowsAffected == 0)
        DatabaseError(QStringLiteral("No se encontró el registro o fue modificado por otro usuario"), this);
}

namespace {

// The key fields the database declares for a table, when the dataset marks none itself.
QStringList DeclaredKey(TSQLConnection& C, const QStringList& Table, const TFields& Fields) {
    for (const auto& f : Fields)
        if (f->ProviderFlags() & pfInKey) return {};
    if (Table.isEmpty()) return {};
    return C.Dialect().PrimaryKey(C.Connection(), Table);
}

}  // namespace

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

void TSQLQuery::InternalClose() { FKeyKnown = false; }

void TSQLQuery::InternalPost(const TRecord* oldRecord, const TRecord& newRecord) {
    const TSQLRowPoster poster = Poster();
    if (!oldRecord) return RunPosted(poster.Insert(newRecord), false);
    const TSQLBoundStatement s = poster.Update(*oldRecord, newRecord);
    if (!s.IsEmpty()) RunPosted(s, true);
}

void TSQLQuery::InternalDelete(const TRecord& record) { RunPosted(Poster().Delete(record), true); }

}  // namespace db
