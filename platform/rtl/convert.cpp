// Text to number and date conversions, and back, with the workstation settings.
#include "convert.h"

#include "exceptions.h"
#include "format.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace rtl {

namespace {

// Integers as the platform reads them; Bits is 32 or 64.
bool ParseInt(const QString& S, int Bits, int64_t& Out) {
    // Out is written only on success. Blanks are skipped at the front alone; one after the digits
    // fails in the digit loop.
    qsizetype i = 0;
    const qsizetype n = S.size();
    while (i < n && S[i] == ' ') ++i;
    bool neg = false;
    // The sign comes before any prefix, so "-$10" is -16.
    if (i < n && (S[i] == '-' || S[i] == '+')) neg = S[i++] == '-';
    bool hex = false;
    if (i < n && S[i] == '$') { hex = true; ++i; }
    else if (i < n && (S[i] == 'x' || S[i] == 'X')) { hex = true; ++i; }
    else if (i + 1 < n && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) { hex = true; i += 2; }
    // Blank text, a lone sign and a prefix without digits all end here.
    if (i >= n) return false;
    // Negative decimals get one more, the extra value of two's complement: at 32 bits
    // "-2147483648" is accepted and "2147483648" is not. Hexadecimal may fill the whole width.
    const uint64_t limit = hex ? (Bits == 32 ? 0xFFFFFFFFull : ~0ull)
                               : (Bits == 32 ? 2147483647ull : 9223372036854775807ull) + (neg ? 1 : 0);
    const unsigned base = hex ? 16 : 10;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const char16_t c = S[i].unicode();
        unsigned d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // The test v * base + d <= limit, rearranged so that it cannot overflow itself. At 32 bits
        // with v = 214748364, digit 7 gives (2147483647 - 7) / 10 = 214748364 and passes; digit 8
        // gives 214748363 and fails.
        if (v > (limit - d) / base) return false;
        v = v * base + d;
    }
    // Sign-extends the pattern: "$FFFFFFFF" is -1 at 32 bits, while the 64-bit reading keeps
    // 4294967295.
    if (hex && Bits == 32) v = uint64_t(int64_t(int32_t(uint32_t(v))));  // the 32-bit pattern
    // Negated while unsigned, because the magnitude of the lowest 64-bit value does not fit in
    // int64_t.
    Out = neg ? int64_t(0 - v) : int64_t(v);
    return true;
}

[[noreturn]] void BadInt(const QString& S) {
    throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(S));
}

// The date part of S from Pos, by the order of the short date format.
struct TScanner {
    // Both are references, so the text and the settings must outlive the scanner.
    const QString& S;
    const TFormatSettings& F;
    // Moves past what has been read. Char, Word and Number consume nothing but blanks when they
    // fail, so a caller can try one optional piece after another. Date and Time share it, which
    // lets a time continue where the date ended.
    qsizetype Pos = 0;

    void Blanks() {
        while (Pos < S.size() && S[Pos] == ' ') ++Pos;
    }
    bool AtEnd() {
        Blanks();
        return Pos >= S.size();
    }
    bool Char(QChar c) {
        Blanks();
        if (Pos < S.size() && S[Pos] == c) { ++Pos; return true; }
        return false;
    }
    // Up to four digits, as the platform reads date and time parts.
    bool Number(int& v, int& digits) {
        Blanks();
        v = 0;
        digits = 0;
        // The stop depends on the value, not on the digit count: "20245" gives 2024 and leaves
        // "5", while leading zeros do not use up the allowance.
        while (Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9' && v < 1000) {
            v = v * 10 + (S[Pos].unicode() - '0');
            ++Pos;
            ++digits;
        }
        return digits > 0;
    }
    bool Word(const QString& w) {
        Blanks();
        // An empty word would match anywhere, so a blank AM or PM text in the settings must count
        // as no match.
        if (w.isEmpty() || !QStringView(S).mid(Pos).startsWith(w, Qt::CaseInsensitive)) return false;
        Pos += w.size();
        return true;
    }

    bool Date(TDateTime& out);
    bool Time(TDateTime& out);
};

enum class TOrder { MDY, DMY, YMD };

// The first d, m or y in the format decides: "dd/MM/yyyy" is day first. A format with none of them
// counts as month first.
TOrder DateOrder(const QString& fmt) {
    for (QChar c : fmt) {
        switch (c.toLower().unicode()) {
        case 'd': return TOrder::DMY;
        case 'm': return TOrder::MDY;
        case 'y': return TOrder::YMD;
        default: break;
        }
    }
    return TOrder::MDY;
}

bool TScanner::Date(TDateTime& out) {
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    const QChar sep = F.DateSeparator;
    if (!(Number(n1, l1) && Char(sep) && Number(n2, l2))) return false;
    uint16_t curY, curM, curD;
    // The current year serves both a date without a year and the century window. The call is
    // qualified because plain Date would mean this struct's own method.
    DecodeDate(rtl::Date(), curY, curM, curD);
    int y, m, d;
    const TOrder order = DateOrder(F.ShortDateFormat);
    int yearDigits = 4;
    if (Char(sep)) {
        if (!Number(n3, l3)) return false;
        switch (order) {
        case TOrder::MDY: y = n3; yearDigits = l3; m = n1; d = n2; break;
        case TOrder::DMY: y = n3; yearDigits = l3; m = n2; d = n1; break;
        default: y = n1; yearDigits = l1; m = n2; d = n3; break;
        }
        // Decided by digits typed, not by value: "0024" stays the year 24.
        if (yearDigits <= 2) {
            // Puts a short year in the hundred years starting at base. In 2024 with a window of
            // 50, base is 1974: "80" becomes 1980, while "24" becomes 1924, falls before base and
            // moves to 2024. With a window of 0 the current century is used unchanged.
            const int base = curY - F.TwoDigitYearCenturyWindow;
            y += base / 100 * 100;
            if (F.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
        }
    } else {
        y = curY;
        // With two numbers, year-first formats read month then day, like month-first ones.
        if (order == TOrder::DMY) { d = n1; m = n2; }
        else { m = n1; d = n2; }
    }
    // Has effect after three numbers, as in "5/3/2024/"; after two, a separator has already
    // demanded a third number above.
    Char(sep);  // a closing separator is allowed
    // The upper limit of the day depends on the month, so TryEncodeDate checks it.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    return TryEncodeDate(uint16_t(y), uint16_t(m), uint16_t(d), out);
}

bool TScanner::Time(TDateTime& out) {
    // -1 means no AM/PM mark seen. The mark may stand before or after the time, and the second
    // search runs only if the first found none. Minutes onward are optional, so "8 PM" is a full
    // time.
    int base = -1;
    if (Word(F.TimeAMString) || Word(QStringLiteral("AM"))) base = 0;
    else if (Word(F.TimePMString) || Word(QStringLiteral("PM"))) base = 12;
    int h, m = 0, s = 0, ms = 0, l;
    if (!Number(h, l)) return false;
    if (Char(F.TimeSeparator)) {
        if (!Number(m, l)) return false;
        if (Char(F.TimeSeparator)) {
            if (!Number(s, l)) return false;
            // The digits are a count of milliseconds, not a decimal fraction: ".5" is 5 ms.
            if (Char(F.DecimalSeparator) && !Number(ms, l)) return false;
        }
    }
    if (base < 0) {
        if (Word(F.TimeAMString) || Word(QStringLiteral("AM"))) base = 0;
        else if (Word(F.TimePMString) || Word(QStringLiteral("PM"))) base = 12;
    }
    if (base >= 0) {
        // With a mark the hour must be 1 to 12. Twelve becomes 0 before the base is added, so 12
        // AM is 0, 12 PM is 12 and 3 PM is 15.
        if (h == 0 || h > 12) return false;
        if (h == 12) h = 0;
        h += base;
    }
    return h < 24 && m < 60 && s < 60 && ms < 1000 &&
           TryEncodeTime(uint16_t(h), uint16_t(m), uint16_t(s), uint16_t(ms), out);
}

} // namespace

bool TryStrToInt64(const QString& S, int64_t& Value) { return ParseInt(S, 64, Value); }

// Value is left untouched on failure, as in the other Try functions here.
bool TryStrToInt(const QString& S, int32_t& Value) {
    int64_t v;
    if (!ParseInt(S, 32, v)) return false;
    Value = int32_t(v);
    return true;
}

int64_t StrToInt64(const QString& S) {
    int64_t v;
    if (!TryStrToInt64(S, v)) BadInt(S);
    return v;
}

int32_t StrToInt(const QString& S) {
    int32_t v;
    if (!TryStrToInt(S, v)) BadInt(S);
    return v;
}

// Numbers out of range also give Default; they are not clamped.
int32_t StrToIntDef(const QString& S, int32_t Default) {
    int32_t v;
    return TryStrToInt(S, v) ? v : Default;
}

int64_t StrToInt64Def(const QString& S, int64_t Default) {
    int64_t v;
    return TryStrToInt64(S, v) ? v : Default;
}

bool TryStrToFloat(const QString& S, long double& Value, const TFormatSettings& Settings) {
    // Checked against the platform's grammar first, then read exactly by the C library.
    QByteArray text;
    // Builds a plain copy with '.' as the mark. The grammar is checked here because strtold alone
    // would also accept "inf", "nan" and hexadecimal, and would ignore trailing text.
    qsizetype i = 0;
    const qsizetype n = S.size();
    while (i < n && S[i] == ' ') ++i;
    if (i < n && (S[i] == '-' || S[i] == '+')) text += char(S[i++].unicode());
    // Counts digits on both sides of the mark, so with a decimal comma "5," and ",5" pass but ","
    // alone does not.
    int digits = 0;
    while (i < n && S[i] >= '0' && S[i] <= '9') { text += char(S[i++].unicode()); ++digits; }
    if (i < n && S[i] == Settings.DecimalSeparator) {
        text += '.';
        ++i;
        while (i < n && S[i] >= '0' && S[i] <= '9') { text += char(S[i++].unicode()); ++digits; }
    }
    if (digits == 0) return false;
    if (i < n && (S[i] == 'e' || S[i] == 'E')) {
        text += 'e';
        ++i;
        if (i < n && (S[i] == '-' || S[i] == '+')) text += char(S[i++].unicode());
        int expDigits = 0;
        while (i < n && S[i] >= '0' && S[i] <= '9') { text += char(S[i++].unicode()); ++expDigits; }
        if (expDigits == 0) return false;
    }
    while (i < n && S[i] == ' ') ++i;
    // Anything left over fails, including thousands separators and a mark other than the
    // configured one.
    if (i != n) return false;
    errno = 0;
    const long double v = std::strtold(text.constData(), nullptr);
    // Overflow such as "1e9999" comes back as infinity and is refused.
    if (std::isinf(v)) return false;
    Value = v;
    return true;
}

bool TryStrToFloat(const QString& S, long double& Value) { return TryStrToFloat(S, Value, FormatSettings()); }

long double StrToFloat(const QString& S, const TFormatSettings& Settings) {
    long double v;
    if (!TryStrToFloat(S, v, Settings))
        throw EConvertError(QStringLiteral("'%1' no es un valor de punto flotante válido").arg(S));
    return v;
}

long double StrToFloat(const QString& S) { return StrToFloat(S, FormatSettings()); }

long double StrToFloatDef(const QString& S, long double Default) {
    long double v;
    return TryStrToFloat(S, v) ? v : Default;
}

QString FloatToStr(long double Value, const TFormatSettings& Settings) { return FloatToStrF15(Value, Settings); }
QString FloatToStr(long double Value) { return FloatToStr(Value, FormatSettings()); }
QString IntToStr(int64_t Value) { return QString::number(Value); }

bool TryStrToDate(const QString& S, TDateTime& Value, const TFormatSettings& Settings) {
    TScanner sc{S, Settings};
    TDateTime d;
    // Trailing blanks are fine, but a date followed by a time is not: that needs TryStrToDateTime.
    if (!sc.Date(d) || !sc.AtEnd()) return false;
    Value = d;
    return true;
}

bool TryStrToTime(const QString& S, TDateTime& Value, const TFormatSettings& Settings) {
    TScanner sc{S, Settings};
    TDateTime t;
    if (!sc.Time(t) || !sc.AtEnd()) return false;
    Value = t;
    return true;
}

bool TryStrToDateTime(const QString& S, TDateTime& Value, const TFormatSettings& Settings) {
    TScanner sc{S, Settings};
    TDateTime d, t;
    // Text that does not start with a date is read again from the beginning as a time alone, so
    // with '/' and ':' as separators "10:30" succeeds with no date part.
    if (!sc.Date(d)) return TryStrToTime(S, Value, Settings);
    if (!sc.AtEnd()) {
        // Once a date has been read, the rest must be a complete time; there is no falling back to
        // the date alone.
        if (!sc.Time(t) || !sc.AtEnd()) return false;
        d = ComposeDateTime(d, t);
    }
    Value = d;
    return true;
}

bool TryStrToDate(const QString& S, TDateTime& Value) { return TryStrToDate(S, Value, FormatSettings()); }
bool TryStrToTime(const QString& S, TDateTime& Value) { return TryStrToTime(S, Value, FormatSettings()); }
bool TryStrToDateTime(const QString& S, TDateTime& Value) { return TryStrToDateTime(S, Value, FormatSettings()); }

TDateTime StrToDate(const QString& S, const TFormatSettings& Settings) {
    TDateTime v;
    if (!TryStrToDate(S, v, Settings)) throw EConvertError(QStringLiteral("'%1' no es una fecha válida").arg(S));
    return v;
}

TDateTime StrToDateTime(const QString& S, const TFormatSettings& Settings) {
    TDateTime v;
    if (!TryStrToDateTime(S, v, Settings))
        throw EConvertError(QStringLiteral("'%1' no es una fecha y hora válida").arg(S));
    return v;
}

TDateTime StrToTime(const QString& S, const TFormatSettings& Settings) {
    TDateTime v;
    if (!TryStrToTime(S, v, Settings)) throw EConvertError(QStringLiteral("'%1' no es una hora válida").arg(S));
    return v;
}

TDateTime StrToDate(const QString& S) { return StrToDate(S, FormatSettings()); }
TDateTime StrToDateTime(const QString& S) { return StrToDateTime(S, FormatSettings()); }
TDateTime StrToTime(const QString& S) { return StrToTime(S, FormatSettings()); }

QString DateToStr(TDateTime Value) { return FormatDateTime(QStringLiteral("ddddd"), Value); }
QString TimeToStr(TDateTime Value) { return FormatDateTime(QStringLiteral("tt"), Value); }
QString DateTimeToStr(TDateTime Value) { return FormatDateTime(QStringLiteral("c"), Value); }

} // namespace rtl
