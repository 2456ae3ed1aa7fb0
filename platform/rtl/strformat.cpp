/*
 * Fills a %-template from a list of values in one pass from left to right. Run copies the literal
 * text and hands each specifier to Specifier, which reads index, width and precision through
 * Number, then draws the value through Arg for Integer, Float or VarToStr. A text cursor and an
 * argument counter are shared by all of them, so the parts have to be read in written order: a "*"
 * uses up its argument before the value is drawn.
 */
#include "strformat.h"

#include "decimal.h"
#include "exceptions.h"
#include "format.h"

#include <cstdint>

namespace rtl {

namespace {

// Keeps references, so the template, values and settings must outlive it. Neither cursor is reset,
// so an object serves for one Run, as in Format.
class TFormatter {
public:
    TFormatter(const QString& f, const VariantArray& a, const TFormatSettings& s) : F(f), Args(a), FS(s) {}
    QString Run();

private:
    const QString& F;
    const VariantArray& Args;
    const TFormatSettings& FS;
    qsizetype Pos = 0;
    size_t Next = 0;      // the next argument

    [[noreturn]] void Invalid() const {
        throw EConvertError(QString::fromUtf8("El formato '%1' no es válido o no es compatible con el argumento").arg(F));
    }
    // An index can set Next far beyond the list, so the bound is tested at every draw.
    const Variant& Arg() {
        if (Next >= Args.size())
            throw EConvertError(QStringLiteral("No hay argumento para el formato '%1'").arg(F));
        return Args[Next++];
    }
    // A number, "*" (from the arguments) or nothing (-1).
    int Number() {
        // A negative argument comes back as -1, the same as no number written; the cap keeps the
        // cast to int in range.
        if (Pos < F.size() && F[Pos] == '*') {
            ++Pos;
            const Variant& v = Arg();
            if (!v.IsOrdinal()) Invalid();
            const int64_t n = v.AsInt64();
            return n < 0 ? -1 : int(std::min<int64_t>(n, 100000));
        }
        if (Pos >= F.size() || F[Pos] < '0' || F[Pos] > '9') return -1;
        int64_t n = 0;
        while (Pos < F.size() && F[Pos] >= '0' && F[Pos] <= '9') {
            // Capping at every digit keeps n from overflowing however long the run is: "1234567"
            // goes 12345, 100000, 100000.
            n = std::min<int64_t>(n * 10 + (F[Pos].unicode() - '0'), 100000);
            ++Pos;
        }
        return int(n);
    }
    QString Integer(const Variant& v, QChar type, int prec);
    QString Float(const Variant& v, QChar type, int prec);
    QString Specifier();
};

QString TFormatter::Integer(const Variant& v, QChar type, int prec) {
    if (!v.IsOrdinal()) Invalid();
    QString digits;
    bool negative = false;
    // Read raw, because AsInt64 would show values above the signed maximum as negative.
    if (v.VarType() == varUInt64) {
        digits = QString::number(v.RawUInt(), type == 'x' ? 16 : 10);
    } else {
        int64_t n = v.AsInt64();
        // Only Int64 keeps 64 bits; narrower kinds use 32, so -1 in hexadecimal is FFFFFFFF even
        // for a ShortInt.
        const bool wide = v.VarType() == varInt64;
        if (type == 'x' || type == 'u') {
            // The bit pattern of the value's width, as an unsigned number.
            const uint64_t u = wide ? uint64_t(n) : uint64_t(uint32_t(n));
            digits = QString::number(u, type == 'x' ? 16 : 10);
        } else {
            negative = n < 0;
            // Subtracting in unsigned arithmetic also gives the magnitude of the lowest Int64,
            // which signed negation would overflow.
            digits = QString::number(negative ? 0 - uint64_t(n) : uint64_t(n));
        }
    }
    if (type == 'x') digits = digits.toUpper();
    // Zeros are added before the sign, so -5 with precision 3 becomes -005.
    if (prec > digits.size()) digits = digits.rightJustified(prec, '0');
    return negative ? '-' + digits : digits;
}

QString TFormatter::Float(const Variant& v, QChar type, int prec) {
    if (!(v.IsNumeric() || v.VarType() == varDate)) Invalid();
    const long double x = v.AsExtended();
    if (type == 'f' || type == 'n') {
        if (prec < 0) prec = 2;
        prec = std::min(prec, 18);
        QString pattern = type == 'n' ? QStringLiteral("#,##0") : QStringLiteral("0");
        if (prec > 0) pattern += '.' + QString(prec, '0');
        return FormatFloat(pattern, x, FS);
    }
    // Here a precision above 18 falls back to 15 instead of being cut to 18 as for 'f' and 'n'.
    if (prec < 0 || prec > 18) prec = 15;
    if (prec == 0) prec = 1;
    if (type == 'g') return FloatToStrGeneral(x, prec, FS);
    // 'e': d.ddd...E+ddd
    TDecimal d = ToDecimal(x);
    if (d.Special) return d.Text;
    RoundSignificant(d, prec);
    // No digits means zero: precision 3 gives 0.00E+000, without a sign.
    const QByteArray m = d.Digits.isEmpty() ? QByteArray(prec, '0') : d.Digits.leftJustified(prec, '0');
    // Exponent counts the digits before the decimal mark, so 1234.5 has 4 and prints as E+003.
    const int exp = d.Digits.isEmpty() ? 0 : d.Exponent - 1;
    QString out = d.Negative && !d.Digits.isEmpty() ? QStringLiteral("-") : QString();
    out += QChar(m[0]);
    if (prec > 1) out += FS.DecimalSeparator + QString::fromLatin1(m.mid(1));
    out += exp < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
    out += QString::number(std::abs(exp)).rightJustified(3, '0');
    return out;
}

QString TFormatter::Specifier() {
    // Pos is just after the '%'.
    int n = Number();
    // Only the next character tells whether the number was an index or the width. "%1:5d" moves
    // Next to 1, then reads width 5; later specifiers continue from argument 2.
    if (Pos < F.size() && F[Pos] == ':') {
        ++Pos;
        Next = size_t(n < 0 ? 0 : n);
        n = -1;
    }
    bool left = false;
    int width = n;
    if (width < 0) {
        if (Pos < F.size() && F[Pos] == '-') {
            left = true;
            ++Pos;
        }
        width = Number();
    }
    int prec = -1;
    if (Pos < F.size() && F[Pos] == '.') {
        ++Pos;
        // A dot without digits means precision 0, not the default.
        prec = std::max(0, Number());
    }
    if (Pos >= F.size()) Invalid();
    const QChar type = F[Pos++].toLower();
    QString text;
    switch (type.unicode()) {
    case 'd': case 'u': case 'x': text = Integer(Arg(), type, prec); break;
    case 'f': case 'n': case 'e': case 'g': text = Float(Arg(), type, prec); break;
    case 's': {
        const Variant& v = Arg();
        if (v.IsArray()) Invalid();
        text = VarToStr(v);
        if (prec >= 0 && text.size() > prec) text.truncate(prec);
        break;
    }
    default: Invalid();
    }
    if (width > text.size()) text = left ? text.leftJustified(width, ' ') : text.rightJustified(width, ' ');
    return text;
}

QString TFormatter::Run() {
    QString out;
    while (Pos < F.size()) {
        const qsizetype pct = F.indexOf('%', Pos);
        if (pct < 0) {
            out += QStringView(F).mid(Pos);
            break;
        }
        out += QStringView(F).mid(Pos, pct - Pos);
        Pos = pct + 1;
        // Tested before Specifier, which would reject '%' as a type; a single '%' ending the text
        // does reach it and raises.
        if (Pos < F.size() && F[Pos] == '%') {
            out += '%';
            ++Pos;
            continue;
        }
        out += Specifier();
    }
    return out;
}

} // namespace

QString Format(const QString& Fmt, const VariantArray& Args, const TFormatSettings& Settings) {
    return TFormatter(Fmt, Args, Settings).Run();
}

QString Format(const QString& Fmt, const VariantArray& Args) { return Format(Fmt, Args, FormatSettings()); }

} // namespace rtl
