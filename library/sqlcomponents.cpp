/*
 * Runs a query's statement, loads its rows into the data set and writes edited rows back as
 * INSERT, UPDATE or DELETE statements built from the fields. SetSQL parses the parameters that
 * ExecSQL and InternalOpen later hand to the connection. Posting and deleting both take their
 * target from UpdatingTable and find the row through RowCondition, with values passed as
 * parameters and never as text in the statement. FRowsAffected keeps the count of the last
 * statement executed, or -1 after an open.
 */
#include "library/sqlcomponents.h"

#include "db/dberrors.h"
#include "db/sqldialect.h"

#include <QRegularExpression>
#include <QSqlField>
#include <QSqlRecord>

using db::TField;
using db::TRecord;

namespace {

// The table name goes into the statement unquoted, so it must match this pattern: a plain name, or
// two joined by one dot as in DBO.EMPLEADOS. An empty name, a second dot or an inner space is
// refused.
const QRegularExpression& NombreTabla() {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*(\\.[A-Za-z_][A-Za-z0-9_$#]*)?$"));
    return re;
}

// Values compare as stored: null equals null only.
bool Iguales(const rtl::Variant& a, const rtl::Variant& b) {
    if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return a.IsEmptyOrNull() && b.IsEmptyOrNull();
    // Values that cannot be compared count as different, so an update writes the column instead of
    // skipping it.
    try {
        return rtl::Variant::Compare(a, b) == 0;
    } catch (const rtl::Exception&) {
        return false;
    }
}

} // namespace

SQuery::SQuery(QObject* AOwner, const QString& AName) : db::TDataSet(AOwner, AName) {}

void SQuery::SetSQL(const QStringList& Lines) {
    FSQL = Lines;
    FParams.ParseSQL(SQLText(), true);
}

db::TSQLConnection& SQuery::CheckConnection() const {
    if (!FConnection) db::DatabaseError(QStringLiteral("La consulta no tiene conexión asignada"), this);
    return *FConnection;
}

void SQuery::ExecSQL() {
    db::TSQLConnection& c = CheckConnection();
    FRowsAffected = c.Execute(SQLText(), &FParams).numRowsAffected();
}

void SQuery::InternalOpen() {
    db::TSQLConnection& c = CheckConnection();
    QSqlQuery q = c.Execute(SQLText(), &FParams);
    const db::TSQLDialect& dialect = c.Dialect();
    const QSqlRecord rec = q.record();
    // A statement without result columns, such as an UPDATE, gives an empty record here; ExecSQL
    // is the way to run one.
    if (rec.isEmpty()) db::DatabaseError(QStringLiteral("La sentencia no devuelve registros"), this);
    std::vector<db::TFieldType> tipos;
    for (int i = 0; i < rec.count(); ++i) {
        int size = 0, scale = 0;
        const db::TFieldType t = dialect.FieldType(rec.field(i), size, scale);
        db::TFieldDef& d = FieldDefs().Add(rec.fieldName(i), t, size);
        d.Precision = scale;
        // Kept in column order, so that the row loop can convert value i by type i without asking
        // the dialect again.
        tipos.push_back(t);
    }
    while (q.next()) {
        TRecord r(tipos.size());
        for (int i = 0; i < int(tipos.size()); ++i)
            r[size_t(i)] = q.isNull(i) ? rtl::Variant::Null() : dialect.FromDatabase(q.value(i), tipos[size_t(i)]);
        Records().push_back(std::move(r));
    }
    FRowsAffected = -1;
}

// A table set explicitly wins. Otherwise the name after the first FROM of the resolved statement
// is used: "select * from A join B" gives A. Without a FROM the result is empty, which the callers
// reject through NombreTabla.
QString SQuery::UpdatingTable() const {
    if (!FUpdatingTable.isEmpty()) return FUpdatingTable;
    static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([A-Za-z_][A-Za-z0-9_$#.]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString text = FConnection ? FConnection->ResolveSQL(SQLText()) : SQLText();
    const QRegularExpressionMatch m = from.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Builds the WHERE text that finds Row and adds its values to P. If at least one field is flagged
// as key, only key fields take part; otherwise those flagged pfInWhere do. Memo and blob fields
// are left out in both cases. The connection is used unchecked, so callers go through
// CheckConnection first.
QString SQuery::RowCondition(const TRecord& Row, db::TParams& P) const {
    const db::TSQLDialect& dialect = FConnection->Dialect();
    bool hayClave = false;
    for (const auto& f : Fields())
        if (f->FieldNo() >= 0 && (f->ProviderFlags() & db::pfInKey)) hayClave = true;
    QStringList partes;
    for (const auto& f : Fields()) {
        if (f->FieldNo() < 0) continue;
        const db::TProviderFlags fl = f->ProviderFlags();
        if (hayClave ? !(fl & db::pfInKey) : !(fl & db::pfInWhere)) continue;
        if (db::IsMemoType(f->DataType()) || db::IsBlobType(f->DataType())) continue;
        const rtl::Variant& v = Row[size_t(f->FieldNo())];
        const QString col = dialect.QuoteName(f->FieldName());
        // In SQL a comparison with NULL by "=" is never true, so an empty value needs its own test
        // and no parameter.
        if (v.IsEmptyOrNull()) {
            partes << col + QStringLiteral(" IS NULL");
        } else {
            // Numbered by the parameters already in P, which keeps names unique when an update
            // shares the list: after NEW_0 and NEW_1 the first one here is OLD_2.
            const QString nombre = QStringLiteral("OLD_%1").arg(P.Count());
            P.CreateParam(f->DataType(), nombre, db::TParamType::ptInput).SetValue(v);
            partes << col + QStringLiteral(" = :") + nombre;
        }
    }
    // Stops a statement with nothing after WHERE from being sent.
    if (partes.isEmpty()) db::DatabaseError(QStringLiteral("No hay campos para localizar el registro"), this);
    return partes.join(QStringLiteral(" AND "));
}

// A null oldRecord means an insert; otherwise the row is updated, and oldRecord supplies both the
// comparison values and the row condition.
void SQuery::InternalPost(const TRecord* oldRecord, const TRecord& newRecord) {
    db::TSQLConnection& c = CheckConnection();
    const QString tabla = UpdatingTable();
    if (!NombreTabla().match(tabla).hasMatch())
        db::DatabaseError(QStringLiteral("No se puede actualizar: tabla de actualización no válida"), this);
    const db::TSQLDialect& dialect = c.Dialect();
    db::TParams p;
    QStringList columnas, valores;
    for (const auto& f : Fields()) {
        if (f->FieldNo() < 0 || !(f->ProviderFlags() & db::pfInUpdate)) continue;
        const rtl::Variant& v = newRecord[size_t(f->FieldNo())];
        // An update takes only changed columns; an insert leaves out empty ones, so the database
        // can apply its own defaults.
        if (oldRecord ? Iguales(v, (*oldRecord)[size_t(f->FieldNo())]) : v.IsEmptyOrNull()) continue;
        const QString nombre = QStringLiteral("NEW_%1").arg(p.Count());
        db::TParam& par = p.CreateParam(f->DataType(), nombre, db::TParamType::ptInput);
        if (!v.IsEmptyOrNull()) par.SetValue(v);
        columnas << dialect.QuoteName(f->FieldName());
        valores << QStringLiteral(":") + nombre;
    }
    if (columnas.isEmpty()) return;  // nothing changed
    QString sql;
    if (!oldRecord) {
        // The arg call with several texts fills all places in one pass, so a "%1" inside a column
        // name is not taken for a place marker.
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(tabla, columnas.join(QStringLiteral(", ")), valores.join(QStringLiteral(", ")));
    } else {
        QStringList asignaciones;
        for (int i = 0; i < columnas.size(); ++i) asignaciones << columnas[i] + QStringLiteral(" = ") + valores[i];
        // RowCondition appends its parameters after the NEW ones, the same order in which they
        // appear in the statement.
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                  .arg(tabla, asignaciones.join(QStringLiteral(", ")), RowCondition(*oldRecord, p));
    }
    FRowsAffected = c.Execute(sql, &p).numRowsAffected();
    // Zero means that no row matched the old values, for instance because it was deleted after
    // being read. A driver that cannot tell the count reports -1, which passes.
    if (oldRecord && FRowsAffected == 0)
        db::DatabaseError(QStringLiteral("El registro no se encontró para actualizarlo"), this);
}

void SQuery::InternalDelete(const TRecord& record) {
    db::TSQLConnection& c = CheckConnection();
    const QString tabla = UpdatingTable();
    if (!NombreTabla().match(tabla).hasMatch())
        db::DatabaseError(QStringLiteral("No se puede actualizar: tabla de actualización no válida"), this);
    db::TParams p;
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(tabla, RowCondition(record, p));
    FRowsAffected = c.Execute(sql, &p).numRowsAffected();
}
