// Number pattern formatting (positive;negative;zero sections) and the general float form.
#include "decimal.h"
#include "format.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace rtl {

namespace {

// The sections of a pattern, split at ';' outside quotes; at most three.
QList<QStringView> Sections(QStringView f) {
    QList<QStringView> out;
    qsizetype start = 0;
    QChar quote;
    // Stops after two splits; what follows is the zero section, whose end is found separately
    // below.
    for (qsizetype i = 0; i < f.size() && out.size() < 2; ++i) {
        QChar c = f[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            out << f.mid(start, i - start);
            start = i + 1;
        }
    }
    qsizetype end = f.size();
    if (out.size() == 2) {  // the zero section ends at a further ';'
        quote = QChar();
        for (qsizetype i = start; i < f.size(); ++i) {
            QChar c = f[i];
            if (!quote.isNull()) { if (c == quote) quote = QChar(); }
            else if (c == '\'' || c == '"') quote = c;
            else if (c == ';') { end = i; break; }
        }
    }
    out << f.mid(start, end - start);
    return out;
}

// Layout of one section, with positions counted in placeholders and not in characters. For
// #,##0.00 the scan gives DigitCount 6, DecimalIndex 4, FirstZero 3 and LastZero 6, which Apply
// turns into at least one integer digit and at least two decimals.
struct TSection {
    QStringView Text;
    int DigitCount = 0;     // placeholders before any exponent
    int DecimalIndex = -1;  // placeholders before the decimal point
    int FirstZero = -1;     // placeholders before the first '0'
    int LastZero = 0;       // placeholders up to and including the last '0'
    bool Thousands = false;
    bool Scientific = false;
};

bool IsExponent(QStringView s, qsizetype i) {
    // An E without a sign after it is ordinary text.
    return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

TSection Scan(QStringView s) {
    TSection r;
    r.Text = s;
    for (qsizetype i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        if (c == '\'' || c == '"') {
            qsizetype close = s.indexOf(c, i + 1);
            i = close < 0 ? s.size() : close;
        } else if (c == '#' || c == '0') {
            // Digits after the exponent belong to its width and must not count as places of the
            // number.
            if (r.Scientific) continue;
            if (c == '0') {
                if (r.FirstZero < 0) r.FirstZero = r.DigitCount;
                r.LastZero = r.DigitCount + 1;
            }
            ++r.DigitCount;
        } else if (c == '.') {
            if (r.DecimalIndex < 0 && !r.Scientific) r.DecimalIndex = r.DigitCount;
        } else if (c == ',') {
            r.Thousands = true;
        } else if (!r.Scientific && IsExponent(s, i)) {
            r.Scientific = true;
            ++i;
            while (i + 1 < s.size() && s[i + 1] == '0') ++i;
        }
    }
    // Without a point, all placeholders belong to the integer part.
    if (r.DecimalIndex < 0) r.DecimalIndex = r.DigitCount;
    // Without any 0, this makes the minimum number of integer digits come out as zero, so 0.5 with
    // #.# shows no leading zero.
    if (r.FirstZero < 0) r.FirstZero = r.DigitCount;
    return r;
}

// An empty section counts as absent: with 0;;0 a negative number uses the first section and gets a
// minus sign.
bool HasSection(const QList<QStringView>& secs, int i) { return i < secs.size() && !secs[i].isEmpty(); }

QString Apply(const TSection& sec, const TDecimal& d, bool minus, const TFormatSettings& fs) {
    const int nInt = sec.DecimalIndex;
    const int minInt = std::max(0, sec.DecimalIndex - sec.FirstZero);
    const int minFrac = std::max(0, sec.LastZero - sec.DecimalIndex);
    QString I, F;
    int shownExp = 0;
    if (sec.Scientific) {
        if (!d.Digits.isEmpty()) {
            QByteArray m = d.Digits.leftJustified(sec.DigitCount, '0');
            I = QString::fromLatin1(m.left(nInt));
            F = QString::fromLatin1(m.mid(nInt));
            // The integer placeholders take the leading digits and the exponent makes up the
            // difference: 1234 with 0.00E+00 is rounded to 123 with exponent 4, splits into 1 and
            // 23, and shows 1.23E+03.
            shownExp = d.Exponent - nInt;
        }
    } else if (!d.Digits.isEmpty()) {
        if (d.Exponent > 0) {
            // Zeros that were stripped from the digits come back here: 12 with exponent 4 is 1200.
            I = QString::fromLatin1(d.Digits.left(d.Exponent).leftJustified(d.Exponent, '0'));
            F = QString::fromLatin1(d.Digits.mid(d.Exponent));
        } else {
            // A negative exponent is the number of zeros after the point: 5 with exponent -1 is
            // 0.05.
            F = QString(-d.Exponent, '0') + QString::fromLatin1(d.Digits);
        }
    }
    while (F.size() > minFrac && F.endsWith('0')) F.chop(1);
    if (F.size() < minFrac) F = F.leftJustified(minFrac, '0');
    if (I.size() < minInt) I = I.rightJustified(minInt, '0');
    const int intLen = int(I.size());

    QString out;
    if (minus) out += '-';
    auto digit = [&](int power) {
        out += I[intLen - 1 - power];
        // power is the place counted from the units, so 1234567 gets a separator after powers 6
        // and 3. A comma anywhere in the section turns this on; its position has no effect.
        if (sec.Thousands && power > 0 && power % 3 == 0) out += fs.ThousandSeparator;
    };
    auto allInt = [&](int downTo) {
        for (int p = intLen - 1; p >= downTo; --p) digit(p);
    };
    const QStringView s = sec.Text;
    int k = 0;
    bool pointDone = false, expDone = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == '\'' || c == '"') {
            qsizetype close = s.indexOf(c, i + 1);
            if (close < 0) close = s.size();
            out += s.mid(i + 1, close - i - 1);
            i = close;
        } else if (c == '#' || c == '0') {
            if (expDone) continue;
            if (k < nInt) {
                int power = nInt - 1 - k;
                // The first placeholder also writes the digits that have no placeholder of their
                // own: 12345 with #0 writes 1234 here and 5 at the second one.
                if (k == 0) allInt(power);
                else if (power < intLen) digit(power);
            } else if (k - nInt < F.size()) {
                out += F[k - nInt];
            }
            ++k;
        } else if (c == '.') {
            if (pointDone || expDone) continue;
            pointDone = true;
            // With no integer placeholder, as in .00, the integer digits have not been written
            // yet: 12.5 becomes 12.50.
            if (nInt == 0) allInt(0);
            // The separator depends on the digits left, so 3 with 0.## gives 3 and not a trailing
            // point.
            if (!F.isEmpty()) out += fs.DecimalSeparator;
        } else if (c == ',') {
            continue;
        } else if (!expDone && sec.Scientific && IsExponent(s, i)) {
            expDone = true;
            out += c;
            const QChar sign = s[++i];
            // A negative exponent shows its sign with either form; E+ also marks the others with a
            // plus, while E- leaves them bare.
            if (shownExp < 0) out += '-';
            else if (sign == '+') out += '+';
            int zeros = 0;
            while (i + 1 < s.size() && s[i + 1] == '0') { ++i; ++zeros; }
            // The zeros after the sign set a minimum width of at most four; a longer exponent is
            // written in full.
            out += QString::number(std::abs(shownExp)).rightJustified(std::min(zeros, 4), '0');
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString FloatToStrF15(long double Value, const TFormatSettings& Settings) {
    return FloatToStrGeneral(Value, 15, Settings);
}

QString FloatToStrGeneral(long double Value, int Precision, const TFormatSettings& Settings) {
    Precision = std::clamp(Precision, 1, 18);
    TDecimal d = ToDecimal(Value);
    if (d.Special) return d.Text;
    RoundSignificant(d, Precision);
    if (d.Digits.isEmpty()) return QStringLiteral("0");
    QString out = d.Negative ? QStringLiteral("-") : QString();
    const QString digits = QString::fromLatin1(d.Digits);
    // Fixed form covers values from 0.0001 (digit 1, exponent -3) up to as many integer digits as
    // Precision; 0.00001 has exponent -4 and becomes 1E-5.
    if (d.Exponent > Precision || d.Exponent < -3) {
        out += digits[0];
        if (digits.size() > 1) out += Settings.DecimalSeparator + digits.mid(1);
        // The stored form puts the point before the first digit, the shown form after it, hence
        // one less.
        out += 'E' + QString::number(d.Exponent - 1);
        return out;
    }
    if (d.Exponent <= 0) {
        out += '0';
        out += Settings.DecimalSeparator;
        out += QString(-d.Exponent, '0') + digits;
    } else {
        out += digits.left(d.Exponent).leftJustified(d.Exponent, '0');
        if (digits.size() > d.Exponent) out += Settings.DecimalSeparator + digits.mid(d.Exponent);
    }
    return out;
}

QString FormatFloat(const QString& Format, long double Value, const TFormatSettings& Settings) {
    if (Format.isEmpty()) return FloatToStrF15(Value, Settings);
    const QList<QStringView> secs = Sections(Format);
    TDecimal d = ToDecimal(Value);
    if (d.Special) return d.Text;
    // The section is chosen from the value before rounding, because the number of digits to round
    // to depends on that section.
    int index = d.Digits.isEmpty() ? 2 : d.Negative ? 1 : 0;
    if (!HasSection(secs, index)) index = 0;
    TSection sec = Scan(secs[index]);
    // Exponent form keeps as many significant digits as there are placeholders, and at least one;
    // otherwise the places after the point decide.
    if (sec.Scientific) RoundSignificant(d, std::max(1, sec.DigitCount));
    else RoundDecimals(d, sec.DigitCount - sec.DecimalIndex);
    // More than 18 integer digits exceed what ToDecimal delivers, so the pattern is dropped for
    // the general form.
    if (!sec.Scientific && d.Exponent > 18) return FloatToStrF15(Value, Settings);
    if (d.Digits.isEmpty() && index != 2) {
        // Rounded to zero: the zero section, or the first one without a sign.
        index = HasSection(secs, 2) ? 2 : 0;
        sec = Scan(secs[index]);
        // Also clears the sign: -0.004 with 0.00 shows 0.00.
        d = TDecimal();
    }
    // Only the first section gets an automatic minus. A negative section brings its own marks:
    // -1.5 with 0.0;(0.0) gives (1.5).
    return Apply(sec, d, d.Negative && index == 0 && !d.Digits.isEmpty(), Settings);
}

QString FormatFloat(const QString& Format, long double Value) {
    return FormatFloat(Format, Value, FormatSettings());
}

} // namespace rtl
