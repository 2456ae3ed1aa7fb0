#pragma once
// How GoogleTest shows the project's values in a failure: texts as quoted text, lists as
// their quoted items, dates as calendar text (not day serial numbers), variants with their
// kind. Include it in every test that compares such values.
#include "rtl/datetime.h"
#include "rtl/variant.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString& S, std::ostream* Os) { *Os << '"' << S.toStdString() << '"'; }

inline void PrintTo(const QStringList& L, std::ostream* Os) {
    *Os << '{';
    for (qsizetype i = 0; i < L.size(); ++i) {
        if (i) *Os << ", ";
        PrintTo(L[i], Os);
    }
    *Os << '}';
}

inline void PrintTo(const QDate& D, std::ostream* Os) { *Os << D.toString(Qt::ISODate).toStdString(); }
inline void PrintTo(const QTime& T, std::ostream* Os) { *Os << T.toString(Qt::ISODateWithMs).toStdString(); }
inline void PrintTo(const QDateTime& D, std::ostream* Os) {
    *Os << D.toString(Qt::ISODateWithMs).toStdString();
}

inline void PrintTo(const QVariant& V, std::ostream* Os) {
    if (!V.isValid()) {
        *Os << "QVariant()";
        return;
    }
    *Os << V.typeName() << '(' << (V.isNull() ? std::string("null") : V.toString().toStdString()) << ')';
}

namespace rtl {

/// A date-time value as "2017-06-30 10:00:00.000" with its serial number beside it.
inline void PrintTo(const TDateTime& D, std::ostream* Os) {
    uint16_t y, m, d, h, n, s, ms;
    DecodeDate(D, y, m, d);
    DecodeTime(D, h, n, s, ms);
    *Os << QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u.%03u", y, m, d, h, n, s, ms).toStdString()
        << " (" << D.Value << ')';
}

/// A variant as its kind and value: Empty, Null, Integer(3), String("x"), Array{...}.
inline void PrintTo(const Variant& V, std::ostream* Os) {
    if (V.IsEmpty()) {
        *Os << "Empty";
    } else if (V.IsNull()) {
        *Os << "Null";
    } else if (V.IsArray()) {
        *Os << "Array{";
        for (int i = 0; i < V.Count(); ++i) {
            if (i) *Os << ", ";
            PrintTo(V[i], Os);
        }
        *Os << '}';
    } else if ((V.VarType() & varTypeMask) == varDate) {
        *Os << "Date(";
        PrintTo(V.AsDateTime(), Os);
        *Os << ')';
    } else {
        *Os << "Variant 0x" << std::hex << V.VarType() << std::dec << '(';
        ::PrintTo(V.AsString(), Os);
        *Os << ')';
    }
}

} // namespace rtl
