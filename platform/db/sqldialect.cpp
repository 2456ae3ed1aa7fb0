// The dialect base: generic types and value conversions shared by every driver.
#include "db/sqldialect.h"

#include "db/field.h"
#include "rtl/datetime.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

namespace db {

using FT = TFieldType;

namespace {

// Day 0 of TDateTime. A time without a date is placed on this day, so its value is just the
// fraction.
const QDate kEpoch(1899, 12, 30);

// Accepts ASCII letters, digits and underscore, with no digit first: "CODE_1" is plain, while
// "1A", "a b" and "año" are not. QuoteName leaves plain names as they are.
bool PlainIdentifier(const QString& S) {
    if (S.isEmpty() || S[0].isDigit()) return false;
    for (QChar c : S)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() >= 0x80) return false;
    return true;
}

}  // namespace

// The first line with the name wins, without regard to case. The split is at the first "=", so a
// value may contain more of them: "Options=A=1;B=2" gives "A=1;B=2". A line with no "=" or nothing
// before it is skipped.
QString TSQLConnectionSettings::Param(const QString& Name, const QString& Default) const {
    for (const QString& line : Params) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return Default;
}

rtl::TDateTime ToTDateTime(const QDateTime& V) {
    const double days = double(kEpoch.daysTo(V.date()));
    const double frac = V.time().msecsSinceStartOfDay() / rtl::kMSecsPerDay;
    // Before the epoch the fraction still counts away from zero: 1899-12-29 06:00 is day -1 and a
    // quarter, stored as -1.25 and not as -0.75.
    return rtl::TDateTime(days < 0 ? days - frac : days + frac);
}

QDateTime ToQDateTime(rtl::TDateTime V) {
    const int64_t ms = rtl::DateTimeToMSecs(V);
    const int64_t perDay = int64_t(rtl::kMSecsPerDay);
    // The quotient counts whole days, which kDateDelta shifts onto kEpoch; the remainder is the
    // time of day. Marking the result as UTC keeps local daylight saving changes from altering it.
    const qint64 days = ms / perDay - rtl::kDateDelta;
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms % perDay)), Qt::UTC);
}

// Called between addDatabase and open, as Qt reads these values when it opens the connection.
void TSQLDialect::Configure(QSqlDatabase& Db, const TSQLConnectionSettings& S) const {
    Db.setHostName(S.Server);
    // A port of 0 or less leaves the driver's own default in force.
    if (S.Port > 0) Db.setPort(S.Port);
    Db.setDatabaseName(S.Database);
    Db.setUserName(S.UserName);
    Db.setPassword(S.Password);
    Db.setConnectOptions(S.Param(QStringLiteral("Options")));
}

QString TSQLDialect::QuoteName(const QString& Name) const {
    if (PlainIdentifier(Name)) return Name;
    QString q = Name;
    // Doubling the closing quote keeps it from ending the name early: with brackets as quotes,
    // "a]b" becomes "[a]]b]".
    q.replace(CloseQuote(), QString(2, CloseQuote()));
    return OpenQuote() + q + CloseQuote();
}

// Chooses by the Qt type the driver reports for the column. Size is filled for text alone and
// Scale stays 0, because the Qt type says nothing of either for numbers.
TFieldType TSQLDialect::GenericType(const QSqlField& F, int& Size, int& Scale) {
    Size = 0;
    Scale = 0;
    switch (F.metaType().id()) {
    case QMetaType::Bool: return FT::ftBoolean;
    case QMetaType::Short:
    case QMetaType::SChar: return FT::ftSmallint;
    case QMetaType::UShort:
    case QMetaType::UChar: return FT::ftWord;
    case QMetaType::Int: return FT::ftInteger;
    case QMetaType::UInt: return FT::ftLongWord;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return FT::ftLargeint;
    case QMetaType::Float: return FT::ftSingle;
    case QMetaType::Double: return FT::ftFloat;
    case QMetaType::QDate: return FT::ftDate;
    case QMetaType::QTime: return FT::ftTime;
    case QMetaType::QDateTime: return FT::ftDateTime;
    case QMetaType::QByteArray: return FT::ftBlob;
    default: break;
    }
    // Qt reports a negative length when it does not know it; that becomes 0. Types not listed
    // above also end up here as text.
    Size = F.length() > 0 ? F.length() : 0;
    return FT::ftString;
}

TFieldType TSQLDialect::FieldType(const QSqlField& F, int& Size, int& Scale) const {
    return GenericType(F, Size, Scale);
}

TFieldDef TSQLDialect::ColumnDef(const QSqlQuery& Q, int Column) const {
    const QSqlField f = Q.record().field(Column);
    TFieldDef d;
    d.Name = f.name();
    // The scale that FieldType reports is stored in the definition's Precision.
    d.DataType = FieldType(f, d.Size, d.Precision);
    return d;
}

QStringList TSQLDialect::PrimaryKey(const QSqlDatabase& Db, const QStringList& Table) const {
    QStringList names;
    // The parts of the table name are joined with periods, so "dbo" and "T" ask for "dbo.T". The
    // result keeps the key's column order and is empty when the driver reports no key.
    const QSqlIndex key = Db.driver()->primaryIndex(Table.join(u'.'));
    for (int i = 0; i < key.count(); ++i)
        names << key.fieldName(i);
    return names;
}

// Splits the declaration into a base name and its arguments: "numeric(10, 2)" gives ftBCD with
// Size 10 and Scale 2. The base name has to match an entry exactly, so "INTEGER UNSIGNED" returns
// false. In that case Type is untouched, but Size and Scale have already been written.
bool FieldTypeOfDeclaration(const QString& Declared, TFieldType& Type, int& Size, int& Scale) {
    const QString decl = Declared.simplified().toUpper();
    const qsizetype paren = decl.indexOf(u'(');
    // Whatever follows the parenthesis is ignored, so "TIMESTAMP(6) WITH TIME ZONE" is looked up
    // as TIMESTAMP.
    const QString base = (paren < 0 ? decl : decl.left(paren)).trimmed();
    QList<int> args;
    if (paren >= 0) {
        const qsizetype close = decl.indexOf(u')', paren);
        // Without a closing parenthesis the rest of the text is taken as arguments. An argument
        // that is not a number, such as MAX, becomes 0.
        for (const QString& a : decl.mid(paren + 1, close < 0 ? -1 : close - paren - 1).split(u','))
            args << a.trimmed().toInt();
    }
    Size = args.value(0);
    Scale = 0;
    static const struct {
        const char* Name;
        TFieldType Type;
    } kNames[] = {
        {"INTEGER", FT::ftInteger},
        {"INT", FT::ftInteger},
        {"INT4", FT::ftInteger},
        {"MEDIUMINT", FT::ftInteger},
        {"SMALLINT", FT::ftSmallint},
        {"INT2", FT::ftSmallint},
        {"TINYINT", FT::ftSmallint},
        {"BIGINT", FT::ftLargeint},
        {"INT8", FT::ftLargeint},
        {"CHAR", FT::ftFixedChar},
        {"CHARACTER", FT::ftFixedChar},
        {"BPCHAR", FT::ftFixedChar},
        {"NCHAR", FT::ftFixedWideChar},
        {"VARCHAR", FT::ftString},
        {"VARCHAR2", FT::ftString},
        {"CHARACTER VARYING", FT::ftString},
        {"NVARCHAR", FT::ftWideString},
        {"NVARCHAR2", FT::ftWideString},
        {"TEXT", FT::ftMemo},
        {"CLOB", FT::ftMemo},
        {"MEMO", FT::ftMemo},
        {"NTEXT", FT::ftWideMemo},
        {"NCLOB", FT::ftWideMemo},
        {"REAL", FT::ftFloat},
        {"DOUBLE", FT::ftFloat},
        {"DOUBLE PRECISION", FT::ftFloat},
        {"FLOAT", FT::ftFloat},
        {"FLOAT8", FT::ftFloat},
        {"NUMERIC", FT::ftBCD},
        {"DECIMAL", FT::ftBCD},
        {"NUMBER", FT::ftBCD},
        {"MONEY", FT::ftCurrency},
        {"BOOLEAN", FT::ftBoolean},
        {"BOOL", FT::ftBoolean},
        {"BIT", FT::ftBoolean},
        {"DATE", FT::ftDate},
        {"TIME", FT::ftTime},
        {"DATETIME", FT::ftDateTime},
        {"SMALLDATETIME", FT::ftDateTime},
        {"TIMESTAMP", FT::ftDateTime},
        {"BLOB", FT::ftBlob},
        {"BYTEA", FT::ftBlob},
        {"IMAGE", FT::ftGraphic},
        {"VARBINARY", FT::ftBlob},
        {"BINARY", FT::ftBlob},
    };
    for (const auto& n : kNames) {
        if (base != QLatin1String(n.Name)) continue;
        Type = n.Type;
        if (Type == FT::ftBCD) {
            // NUMERIC without precision, or with a scale beyond what BCD keeps, is a float.
            if (args.isEmpty()) {
                Type = FT::ftFloat;
                Size = 0;
            } else {
                // NUMERIC(10) has no second argument, and value(1) then gives scale 0.
                Scale = args.value(1);
            }
        } else if (!IsTextType(Type)) {
            // The number in a declaration like INT(11) is no length, so it is dropped.
            Size = 0;
        } else if (Size <= 0 && (Type == FT::ftFixedChar || Type == FT::ftFixedWideChar)) {
            Size = 1;  // CHAR alone is CHAR(1)
        }
        return true;
    }
    return false;
}

// T, the field's type, picks the branch first and the type of the value the driver delivered comes
// second, since drivers may deliver the same column type in different forms. Blobs, text and dates
// are settled before the numeric switch below.
rtl::Variant TSQLDialect::FromDatabase(const QVariant& V, TFieldType T) const {
    if (V.isNull() || !V.isValid()) return rtl::Variant::Null();
    const int kind = V.metaType().id();
    if (IsBlobType(T)) {
        // Latin-1 maps each byte to the character with the same code, so byte 0xE9 becomes U+00E9
        // and ToDatabase can turn it back unchanged. A value that did not arrive as bytes is
        // encoded as UTF-8 first.
        const QByteArray b = kind == QMetaType::QByteArray ? V.toByteArray() : V.toString().toUtf8();
        return rtl::Variant::FromString(QString::fromLatin1(b), rtl::varString);
    }
    if (IsTextType(T) || IsMemoType(T)) {
        // Bytes in a text column are read as UTF-8, unlike those of a blob.
        if (kind == QMetaType::QByteArray) return rtl::Variant(QString::fromUtf8(V.toByteArray()));
        if (kind == QMetaType::QDateTime) return rtl::Variant(V.toDateTime().toString(Qt::ISODateWithMs));
        return rtl::Variant(V.toString());
    }
    if (IsDateTimeType(T)) {
        QDateTime dt;
        switch (kind) {
        case QMetaType::QDate: dt = QDateTime(V.toDate(), QTime(0, 0), Qt::UTC); break;
        // Placed on day 0, so 06:00 comes out as 0.25.
        case QMetaType::QTime: dt = QDateTime(kEpoch, V.toTime(), Qt::UTC); break;
        case QMetaType::QDateTime: dt = V.toDateTime(); break;
        default: {
            const QString s = V.toString().trimmed();
            // Text is tried as date with time, then as a date alone, then as a time alone; the
            // first reading that is valid wins.
            dt = QDateTime::fromString(s, Qt::ISODateWithMs);
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(s, Qt::ISODate);
                if (d.isValid()) dt = QDateTime(d, QTime(0, 0), Qt::UTC);
            }
            if (!dt.isValid()) {
                const QTime t = QTime::fromString(s, Qt::ISODateWithMs);
                if (t.isValid()) dt = QDateTime(kEpoch, t, Qt::UTC);
            }
            if (!dt.isValid()) return ConvertToFieldType(rtl::Variant(s), T);  // raises
        }
        }
        rtl::TDateTime v = ToTDateTime(dt);
        // Drops the part the field does not hold: the time for ftDate, the day for ftTime.
        if (T == FT::ftDate) v = rtl::DateOf(v);
        if (T == FT::ftTime) v = rtl::TimeOf(v);
        return rtl::Variant(v);
    }
    switch (kind) {
    case QMetaType::Bool: return ConvertToFieldType(rtl::Variant(V.toBool()), T);
    case QMetaType::Double:
    case QMetaType::Float: return ConvertToFieldType(rtl::Variant(V.toDouble()), T);
    case QMetaType::QString: {
        // Numbers as text (exact numerics of some drivers): read with a period.
        bool ok = false;
        // Whole numbers are parsed as 64-bit integers first, because a double loses digits above
        // 2^53: 9007199254740993 would end in 2. Text like "12.00" fails here and is read as a
        // double below.
        if (IsIntegerType(T)) {
            const qlonglong n = V.toString().trimmed().toLongLong(&ok);
            if (ok) return ConvertToFieldType(rtl::Variant(int64_t(n)), T);
        }
        const double d = V.toString().trimmed().toDouble(&ok);
        if (ok) return ConvertToFieldType(rtl::Variant(d), T);
        return ConvertToFieldType(rtl::Variant(V.toString()), T);
    }
    // Kept apart from the default branch, whose signed conversion cannot hold values above
    // 9223372036854775807.
    case QMetaType::ULongLong: return ConvertToFieldType(rtl::Variant(uint64_t(V.toULongLong())), T);
    default:
        // Takes the remaining integer types. Byte arrays are excluded because Qt also offers to
        // convert them to a number; they go on as text.
        if (V.canConvert<qlonglong>() && kind != QMetaType::QByteArray)
            return ConvertToFieldType(rtl::Variant(int64_t(V.toLongLong())), T);
        return ConvertToFieldType(rtl::Variant(V.toString()), T);
    }
}

// A date with time at midnight is written as the date alone, "2024-05-01"; at half past six it is
// "2024-05-01T06:30:00.000". An empty value or a type without a date or time gives an invalid
// QVariant.
QVariant TSQLDialect::IsoDateValue(const rtl::Variant& V, TFieldType T) {
    if (!IsDateTimeType(T) || V.IsEmptyOrNull()) return QVariant();
    const QDateTime dt = ToQDateTime(V.AsDateTime());
    if (T == FT::ftTime) return dt.time().toString(Qt::ISODateWithMs);
    if (T == FT::ftDate || dt.time() == QTime(0, 0)) return dt.date().toString(Qt::ISODate);
    return dt.date().toString(Qt::ISODate) + u'T' + dt.time().toString(Qt::ISODateWithMs);
}

QString TSQLDialect::TextLiteral(const QString& S) const {
    QString q = S;
    // Doubles each quote so that it stays inside the literal: it's becomes 'it''s'.
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}

// Gives text such as "2024-05-01 06:30:00", with TimeSep between date and time. It goes down to
// whole seconds; the decoded milliseconds are not written.
QString TSQLDialect::DateText(rtl::TDateTime D, TFieldType T, QChar TimeSep) {
    uint16_t y, m, d, h, n, s, ms;
    rtl::DecodeDate(D, y, m, d);
    rtl::DecodeTime(D, h, n, s, ms);
    const QString date = QString::asprintf("%04u-%02u-%02u", y, m, d);
    const QString time = QString::asprintf("%02u:%02u:%02u", h, n, s);
    if (T == FT::ftDate) return date;
    if (T == FT::ftTime) return time;
    return date + TimeSep + time;
}

QString TSQLDialect::DateLiteral(rtl::TDateTime D, TFieldType T) const {
    // Each keyword ends in a space, so the result reads DATE '2024-05-01' or TIMESTAMP '2024-05-01
    // 06:30:00'.
    const char* keyword = T == FT::ftDate ? "DATE " : T == FT::ftTime ? "TIME " : "TIMESTAMP ";
    return QLatin1String(keyword) + TextLiteral(DateText(D, T, u' '));
}

// The way back from FromDatabase: finds the Qt type for T, then converts the value to it, so that
// a parameter is bound with the type of its field whatever the variant holds.
QVariant TSQLDialect::ToDatabase(const rtl::Variant& V, TFieldType T) const {
    using rtl::Variant;
    // With no declared type, the variant's own type decides. An empty or null one says nothing, so
    // it is sent as a null string.
    if (T == FT::ftUnknown || T == FT::ftVariant) {
        switch (V.VarType() & rtl::varTypeMask) {
        case rtl::varEmpty:
        case rtl::varNull: return QVariant(QMetaType::fromType<QString>());
        case rtl::varBoolean: T = FT::ftBoolean; break;
        case rtl::varSmallint:
        case rtl::varInteger:
        case rtl::varShortInt:
        case rtl::varByte:
        case rtl::varWord: T = FT::ftInteger; break;
        // An unsigned 32-bit value can reach 4294967295, more than an int holds, so it goes as a
        // 64-bit one.
        case rtl::varLongWord:
        case rtl::varInt64:
        case rtl::varUInt64: T = FT::ftLargeint; break;
        case rtl::varSingle:
        case rtl::varDouble:
        case rtl::varCurrency: T = FT::ftFloat; break;
        case rtl::varDate: T = FT::ftDateTime; break;
        case rtl::varString: T = FT::ftString; break;
        default: T = FT::ftWideString; break;
        }
    }
    // The order of the tests matters: ftDate and ftTime have to come before IsDateTimeType, which
    // covers them as well and would make them a QDateTime. What no test catches, such as ftFloat,
    // is sent as a double.
    QMetaType type;
    if (IsTextType(T) || IsMemoType(T)) type = QMetaType::fromType<QString>();
    else if (IsBlobType(T)) type = QMetaType::fromType<QByteArray>();
    else if (T == FT::ftBoolean) type = QMetaType::fromType<bool>();
    else if (T == FT::ftLargeint || T == FT::ftLongWord) type = QMetaType::fromType<qlonglong>();
    else if (IsIntegerType(T)) type = QMetaType::fromType<int>();
    else if (T == FT::ftDate) type = QMetaType::fromType<QDate>();
    else if (T == FT::ftTime) type = QMetaType::fromType<QTime>();
    else if (IsDateTimeType(T)) type = QMetaType::fromType<QDateTime>();
    else type = QMetaType::fromType<double>();
    // A null still carries the type, so the driver learns what kind of parameter is missing a
    // value.
    if (V.IsEmptyOrNull()) return QVariant(type);
    switch (type.id()) {
    case QMetaType::QString: return V.AsString();
    // Undoes the mapping of FromDatabase, one byte per character. The text must therefore hold no
    // character above U+00FF.
    case QMetaType::QByteArray: return V.AsString().toLatin1();
    case QMetaType::Bool: return V.AsBoolean();
    case QMetaType::LongLong: return qlonglong(V.AsInt64());
    case QMetaType::Int: return int(V.AsInteger());
    case QMetaType::QDate: return ToQDateTime(V.AsDateTime()).date();
    case QMetaType::QTime: return ToQDateTime(V.AsDateTime()).time();
    case QMetaType::QDateTime: return ToQDateTime(V.AsDateTime());
    default: return V.AsFloat();
    }
}

}  // namespace db
