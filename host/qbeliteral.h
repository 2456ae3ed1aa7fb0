#pragma once
// The query-by-example conditions as SQL text: a field of the dataset, an operator from a
// fixed list and a value typed by the field's type, written as a literal of that type for the
// database's dialect. The user's text never reaches the statement as it was typed: numbers
// and dates are parsed and written again, texts are quoted with their quotes doubled.
#include "db/fieldtype.h"
#include "db/sqldialect.h"

#include <QString>
#include <QStringList>
#include <utility>

namespace host {

/// The dialect of the application server's database the literals are written for: the driver
/// identifier in VARNEK_SQL_DIALECT ("SQLITE", "PG", "MSSQL", "ORA"), SQLite when it is unset
/// or unknown.
const db::TSQLDialect& QbeDefaultDialect();

struct TQbeCondition {
    QString Field;       // a field name of the dataset
    db::TFieldType Type = db::TFieldType::ftString;
    QString Operator;    // one of QbeOperators()
    QString Value;       // as the user typed it (short date format, workstation decimal mark)
};

/// "=", "<>", "<", ">", "<=", ">=", "LIKE", "IS NULL", "IS NOT NULL".
const QStringList& QbeOperators();
/// Whether the operator takes no value.
bool QbeOperatorIsUnary(const QString& Operator);

/// A comparison as the condition dialog offers it: its Spanish name, the SQL operator it is
/// written with, and what goes around the typed value ("contiene" is LIKE with "%" on both
/// sides).
struct TQbeComparacion {
    QString Nombre;
    QString Operador;
    QString Antes, Despues;
};
/// The dialog's comparisons in the order it lists them ("igual a", ..., "contiene",
/// "empieza con", ..., "está vacío", "no está vacío").
const QList<TQbeComparacion>& QbeComparaciones();
/// The comparison an operator and value show as (a LIKE value "%x%" shows as "contiene" x),
/// with the value as the user typed it.
std::pair<const TQbeComparacion*, QString> QbeComparacionDe(const QString& Operator, const QString& Value);

/// What a value for a field of that type looks like, for the user ("dd/mm/yyyy",
/// "número entero", ...); dates and numbers follow the workstation's formats.
QString QbeValueHint(db::TFieldType Type);
/// The literal of Value for a field of that type; rtl::EConvertError when the text is not of
/// the type, rtl::Exception for a type that cannot be queried.
QString QbeLiteral(db::TFieldType Type, const QString& Value, const db::TSQLDialect& Dialect);
/// One condition as SQL ("NOM_TERC LIKE 'A%'"); errors as QbeLiteral, and for a field name that
/// is not a plain identifier or an operator not in the list.
QString QbeConditionSql(const TQbeCondition& Condition, const db::TSQLDialect& Dialect);
/// The statement with the conditions appended (AND-ed, inside the statement's WHERE when it has
/// one); the statement itself when there are none.
QString QbeStatement(const QString& Base, const QList<TQbeCondition>& Conditions,
                     const db::TSQLDialect& Dialect);

} // namespace host
