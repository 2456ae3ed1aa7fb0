// Provisional conversions; the workstation-aware versions replace these.
#include "convert.h"

#include "exceptions.h"

#include <QStringList>
#include <cmath>
#include <cstdio>

namespace rtl {

bool TryStrToInt64(const QString& S, int64_t& Value) {
    QString t = S.trimmed();
    bool ok = false;
    if (t.startsWith('$')) Value = t.mid(1).toLongLong(&ok, 16);
    else Value = t.toLongLong(&ok, 10);
    return ok;
}

bool TryStrToInt(const QString& S, int32_t& Value) {
    int64_t v;
    if (!TryStrToInt64(S, v) || v < INT32_MIN || v > INT32_MAX) return false;
    Value = int32_t(v);
    return true;
}

int64_t StrToInt64(const QString& S) {
    int64_t v;
    if (!TryStrToInt64(S, v))
        throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(S));
    return v;
}

int32_t StrToInt(const QString& S) {
    int32_t v;
    if (!TryStrToInt(S, v))
        throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(S));
    return v;
}

int32_t StrToIntDef(const QString& S, int32_t Default) {
    int32_t v;
    return TryStrToInt(S, v) ? v : Default;
}

bool TryStrToFloat(const QString& S, long double& Value) {
    QByteArray b = S.trimmed().toLatin1();
    if (b.isEmpty()) return false;
    char* end = nullptr;
    Value = std::strtold(b.constData(), &end);
    return end && *end == 0;
}

long double StrToFloat(const QString& S) {
    long double v;
    if (!TryStrToFloat(S, v))
        throw EConvertError(QStringLiteral("'%1' no es un valor de punto flotante válido").arg(S));
    return v;
}

QString FloatToStr(long double Value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", Value);
    return QString::fromLatin1(buf);
}

QString IntToStr(int64_t Value) { return QString::number(Value); }

bool TryStrToDate(const QString& S, TDateTime& Value) {
    QStringList p = S.trimmed().split('/');
    if (p.size() != 3) return false;
    bool a, b, c;
    int d = p[0].toInt(&a), m = p[1].toInt(&b), y = p[2].toInt(&c);
    return a && b && c && TryEncodeDate(uint16_t(y), uint16_t(m), uint16_t(d), Value);
}

bool TryStrToDateTime(const QString& S, TDateTime& Value) { return TryStrToDate(S, Value); }

TDateTime StrToDate(const QString& S) {
    TDateTime v;
    if (!TryStrToDate(S, v)) throw EConvertError(QStringLiteral("'%1' no es una fecha válida").arg(S));
    return v;
}

TDateTime StrToDateTime(const QString& S) {
    TDateTime v;
    if (!TryStrToDateTime(S, v))
        throw EConvertError(QStringLiteral("'%1' no es una fecha y hora válida").arg(S));
    return v;
}

TDateTime StrToTime(const QString& S) {
    throw EConvertError(QStringLiteral("'%1' no es una hora válida").arg(S));
}

QString DateToStr(TDateTime Value) {
    uint16_t y, m, d;
    DecodeDate(Value, y, m, d);
    return QString::asprintf("%02d/%02d/%04d", d, m, y);
}

QString TimeToStr(TDateTime Value) {
    uint16_t h, n, s, ms;
    DecodeTime(Value, h, n, s, ms);
    return QString::asprintf("%02d:%02d:%02d", h, n, s);
}

QString DateTimeToStr(TDateTime Value) {
    if (TimeOf(Value).Value == 0) return DateToStr(Value);
    return DateToStr(Value) + ' ' + TimeToStr(Value);
}

} // namespace rtl
