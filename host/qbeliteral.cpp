/*
 * Turns typed conditions into SQL text appended to a base statement. QbeStatement sends each
 * condition through QbeConditionSql, which checks the field name and operator and then asks
 * QbeLiteral for the value. QbeLiteral and QbeValueHint both branch on KindOf, so the hint shown
 * to the user and the parsing of the value follow the same grouping of field types.
 * QbeComparacionDe works the other way, from a stored operator and value back to a row of the
 * comparison table. Bad input is reported by exceptions, and the only state is constant static
 * data.
 */
#include "host/qbeliteral.h"

#include "rtl/convert.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/settings.h"
#include "rtl/text.h"

#include <QRegularExpression>
#include <cmath>

namespace host {

using db::TFieldType;

// The environment is read on each call, so nothing is cached here. The fallback lookup is
// dereferenced unchecked: "SQLITE" must stay a registered dialect.
const db::TSQLDialect& QbeDefaultDialect() {
    const QString id = qEnvironmentVariable("VARNEK_SQL_DIALECT", QStringLiteral("SQLITE"));
    const db::TSQLDialect* d = db::TSQLDialect::Find(id);
    return d ? *d : *db::TSQLDialect::Find(QStringLiteral("SQLITE"));
}

// QbeConditionSql accepts an operator only if it equals an entry here exactly, so "like" in lower
// case is refused. A new operator in QbeComparaciones must be added here too.
const QStringList& QbeOperators() {
    static const QStringList ops = {"=", "<>", "<", ">", "<=", ">=", "LIKE", "IS NULL",
                                    "IS NOT NULL"};
    return ops;
}

// The prefix with its trailing space matches "IS NULL" and "IS NOT NULL"; a new operator starting
// with "IS " would also be treated as taking no value.
bool QbeOperatorIsUnary(const QString& Operator) { return Operator.startsWith(QLatin1String("IS ")); }

// QbeComparacionDe returns pointers into this list, which stay valid because it is static and
// const.
const QList<TQbeComparacion>& QbeComparaciones() {
    static const QList<TQbeComparacion> c = {
        {QStringLiteral("igual a"), "=", {}, {}},
        {QStringLiteral("distinto de"), "<>", {}, {}},
        {QStringLiteral("menor que"), "<", {}, {}},
        {QStringLiteral("mayor que"), ">", {}, {}},
        {QStringLiteral("menor o igual que"), "<=", {}, {}},
        {QStringLiteral("mayor o igual que"), ">=", {}, {}},
        {QStringLiteral("contiene"), "LIKE", "%", "%"},
        {QStringLiteral("empieza con"), "LIKE", {}, "%"},
        {QStringLiteral("termina con"), "LIKE", "%", {}},
        {QStringLiteral("se parece a (% y _)"), "LIKE", {}, {}},
        {QStringLiteral("está vacío"), "IS NULL", {}, {}},
        {QStringLiteral("no está vacío"), "IS NOT NULL", {}, {}},
    };
    return c;
}

// For LIKE "%a%", "contiene" leaves "a" with two marks and wins; "empieza con" would leave "%a"
// and is skipped. "%a%b%" fits only the row without marks and keeps its whole text. An operator
// with no row gives a null pointer and the unchanged value.
std::pair<const TQbeComparacion*, QString> QbeComparacionDe(const QString& Operator, const QString& Value) {
    // The narrowest comparison whose marks the value carries, and no other mark: "%a%b%" is a
    // pattern of its own.
    const TQbeComparacion* mejor = nullptr;
    QString valor = Value;
    for (const TQbeComparacion& c : QbeComparaciones()) {
        if (c.Operador != Operator || !Value.startsWith(c.Antes) || !Value.endsWith(c.Despues)) continue;
        const qsizetype marcas = c.Antes.size() + c.Despues.size();
        // A lone "%" both starts and ends with the mark, so without this test one character would
        // count as two and the length given to mid would be negative.
        if (Value.size() < marcas) continue;
        const QString resto = Value.mid(c.Antes.size(), Value.size() - marcas);
        // An empty rest is refused as well, so "%%" stays a raw pattern instead of becoming
        // "contiene" with nothing typed.
        if (marcas > 0 && (resto.isEmpty() || resto.contains(u'%'))) continue;
        if (!mejor || marcas > mejor->Antes.size() + mejor->Despues.size()) {
            mejor = &c;
            valor = resto;
        }
    }
    return {mejor, mejor ? valor : Value};
}

namespace {

enum class TKind { Text, Integer, Float, Boolean, Date, DateTime, Time, None };

// Types not listed fall to None, which QbeLiteral refuses; a new field type cannot be compared
// with a value until it is placed in a group.
TKind KindOf(TFieldType T) {
    switch (T) {
    case TFieldType::ftString: case TFieldType::ftFixedChar: case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar: case TFieldType::ftMemo: case TFieldType::ftWideMemo:
    case TFieldType::ftFmtMemo: case TFieldType::ftGuid:
        return TKind::Text;
    case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord:
    case TFieldType::ftAutoInc: case TFieldType::ftLargeint: case TFieldType::ftLongWord:
    case TFieldType::ftShortint: case TFieldType::ftByte:
        return TKind::Integer;
    case TFieldType::ftFloat: case TFieldType::ftCurrency: case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd: case TFieldType::ftExtended: case TFieldType::ftSingle:
        return TKind::Float;
    case TFieldType::ftBoolean: return TKind::Boolean;
    case TFieldType::ftDate: return TKind::Date;
    case TFieldType::ftDateTime: case TFieldType::ftTimeStamp: case TFieldType::ftOraTimeStamp:
        return TKind::DateTime;
    case TFieldType::ftTime: return TKind::Time;
    default: return TKind::None;
    }
}

// Trimming and upper-casing come first, so " si " matches "SI". Anything outside the two lists,
// empty text included, throws instead of counting as false.
bool ReadBoolean(const QString& S) {
    const QString v = rtl::AnsiUpperCase(rtl::Trim(S));
    // This list holds an accented word, so its entries are decoded as UTF-8; the plain ASCII list
    // below can be compared as Latin-1.
    for (const char* yes : {"S", "SI", "SÍ", "TRUE", "VERDADERO", "1"})
        if (v == QString::fromUtf8(yes)) return true;
    for (const char* no : {"N", "NO", "FALSE", "FALSO", "0"})
        if (v == QLatin1String(no)) return false;
    throw rtl::EConvertError(QStringLiteral("'%1' no es un valor lógico válido").arg(S));
}

} // namespace

QString QbeValueHint(TFieldType Type) {
    const rtl::TFormatSettings& f = rtl::FormatSettings();
    switch (KindOf(Type)) {
    case TKind::Text: return QStringLiteral("texto");
    case TKind::Integer: return QStringLiteral("número entero");
    case TKind::Float: return QStringLiteral("número (decimales con '%1')").arg(f.DecimalSeparator);
    case TKind::Boolean: return QStringLiteral("S o N");
    case TKind::Date: return f.ShortDateFormat;
    case TKind::DateTime: return f.ShortDateFormat + u' ' + f.LongTimeFormat;
    case TKind::Time: return f.LongTimeFormat;
    case TKind::None: break;
    }
    return QStringLiteral("no se puede consultar");
}

QString QbeLiteral(TFieldType Type, const QString& Value, const db::TSQLDialect& Dialect) {
    switch (KindOf(Type)) {
    case TKind::Text:
        if (Value.contains(QChar(0)))
            throw rtl::EConvertError(QStringLiteral("El texto contiene caracteres no válidos"));
        return Dialect.TextLiteral(Value);
    case TKind::Integer: {
        int64_t v = 0;
        if (!rtl::TryStrToInt64(Value, v))
            throw rtl::EConvertError(QStringLiteral("'%1' no es un número entero válido").arg(Value));
        return QString::number(v);
    }
    case TKind::Float: {
        long double v = 0;
        // The value is parsed as long double but written as double, so a number too large for
        // double becomes infinite in the cast and is refused here.
        if (!rtl::TryStrToFloat(Value, v) || !std::isfinite(double(v)))
            throw rtl::EConvertError(QStringLiteral("'%1' no es un número válido").arg(Value));
        // Seventeen significant digits let any double be read back unchanged, at the price of
        // texts such as 0.10000000000000001 for 0.1. QString::number writes a point whatever the
        // workstation's decimal mark.
        return QString::number(double(v), 'g', 17);
    }
    case TKind::Boolean: return Dialect.BooleanLiteral(ReadBoolean(Value));
    case TKind::Date: return Dialect.DateLiteral(rtl::StrToDate(Value), TFieldType::ftDate);
    case TKind::DateTime: return Dialect.DateLiteral(rtl::StrToDateTime(Value), TFieldType::ftDateTime);
    case TKind::Time: return Dialect.DateLiteral(rtl::StrToTime(Value), TFieldType::ftTime);
    case TKind::None: break;
    }
    throw rtl::Exception(QStringLiteral("No se puede consultar por un campo de este tipo"));
}

QString QbeConditionSql(const TQbeCondition& C, const db::TSQLDialect& Dialect) {
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!ident.match(C.Field).hasMatch())
        throw rtl::Exception(QStringLiteral("Nombre de campo no válido: %1").arg(C.Field));
    if (!QbeOperators().contains(C.Operator))
        throw rtl::Exception(QStringLiteral("Operador no válido: %1").arg(C.Operator));
    // Returning before QbeLiteral means Value is ignored and a field whose type has no literal can
    // still be tested for null. The field and operator checks stay above because both go into the
    // SQL unquoted.
    if (QbeOperatorIsUnary(C.Operator)) return C.Field + u' ' + C.Operator;
    if (C.Operator == QLatin1String("LIKE") && KindOf(C.Type) != TKind::Text)
        throw rtl::Exception(QStringLiteral("«contiene», «empieza con», «termina con» y «se parece a» solo se "
                                            "aplican a campos de texto"));
    return C.Field + u' ' + C.Operator + u' ' + QbeLiteral(C.Type, C.Value, Dialect);
}

QString QbeStatement(const QString& Base, const QList<TQbeCondition>& Conditions,
                     const db::TSQLDialect& Dialect) {
    if (Conditions.isEmpty()) return Base;
    QStringList parts;
    // Every condition is converted before any text is joined, so one that throws leaves the caller
    // with no partial statement.
    for (const TQbeCondition& c : Conditions) parts << QbeConditionSql(c, Dialect);
    static const QRegularExpression where(QStringLiteral("\\bWHERE\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString glue = where.match(Base).hasMatch() ? QStringLiteral("\n   AND ")
                                                      : QStringLiteral("\n WHERE ");
    return Base + glue + parts.join(QStringLiteral("\n   AND "));
}

} // namespace host
