/*
 * Turns number text and doubles into one plain decimal string, and compares, pads or converts
 * values from that string. TryParseDecimal produces the form, and TryDecimalFromDouble passes its
 * output through it too. The remaining functions do not validate their input and depend on that
 * form: no needless leading zeros, a period before the decimals, no minus on zero. Text that
 * cannot be parsed is reported as false, not by an exception.
 */
#include "decimaltext.h"

#include <charconv>
#include <cmath>
#include <string>

namespace rtl {

namespace {

bool Blank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Whole and fractional digits of the exact form, and its sign.
struct TParts {
    bool Negative = false;
    QStringView Whole, Fraction;
};

// The views point into D, so that string must outlive the result and stay unchanged meanwhile.
TParts Split(const QString& D) {
    TParts p;
    QStringView s(D);
    if (s.startsWith(u'-')) {
        p.Negative = true;
        s = s.mid(1);
    }
    const qsizetype dot = s.indexOf(u'.');
    p.Whole = dot < 0 ? s : s.left(dot);
    p.Fraction = dot < 0 ? QStringView() : s.mid(dot + 1);
    return p;
}

// Magnitudes compared: whole parts by length then digits, then fractions digit by digit.
int CompareMagnitudes(const TParts& a, const TParts& b) {
    // Length decides only because leading zeros were stripped: 100 beats 99 without looking at a
    // digit.
    if (a.Whole.size() != b.Whole.size()) return a.Whole.size() < b.Whole.size() ? -1 : 1;
    if (int c = a.Whole.compare(b.Whole)) return c < 0 ? -1 : 1;
    const qsizetype n = std::max(a.Fraction.size(), b.Fraction.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Missing decimals count as zeros, so 1.5 and 1.50 compare equal.
        const QChar x = i < a.Fraction.size() ? a.Fraction[i] : QChar(u'0');
        const QChar y = i < b.Fraction.size() ? b.Fraction[i] : QChar(u'0');
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool IsZero(const TParts& p) {
    for (QChar c : p.Whole)
        if (c != u'0') return false;
    for (QChar c : p.Fraction)
        if (c != u'0') return false;
    return true;
}

}  // namespace

bool TryParseDecimal(QStringView Text, QChar Mark, QString& Digits) {
    qsizetype i = 0, n = Text.size();
    while (i < n && Blank(Text[i]))
        ++i;
    while (n > i && Blank(Text[n - 1]))
        --n;
    bool negative = false;
    if (i < n && (Text[i] == u'-' || Text[i] == u'+')) negative = Text[i++] == u'-';
    QString digits;  // every digit, the point at Point
    qsizetype point = -1;
    for (; i < n; ++i) {
        const QChar c = Text[i];
        if (c >= u'0' && c <= u'9') digits += c;
        else if (c == Mark && point < 0) point = digits.size();
        else break;
    }
    // Rejects blank text, a lone sign and a lone mark; with a period as Mark, "5." and ".5" both
    // pass.
    if (digits.isEmpty()) return false;
    if (point < 0) point = digits.size();
    if (i < n) {  // an exponent moves the point
        if (Text[i] != u'e' && Text[i] != u'E') return false;
        ++i;
        bool minus = false;
        if (i < n && (Text[i] == u'-' || Text[i] == u'+')) minus = Text[i++] == u'-';
        if (i == n) return false;
        int exp = 0;
        for (; i < n; ++i) {
            if (Text[i] < u'0' || Text[i] > u'9') return false;
            exp = exp * 10 + (Text[i].unicode() - '0');
            // Tested after each digit, so exp cannot overflow and the zero padding below stays
            // bounded.
            if (exp > 400) return false;  // beyond any decimal a field holds
        }
        const qsizetype decimals = digits.size() - point;
        if (minus) {
            // Zeros go in front when the point would move past the first digit: 12.5e-3 has digits
            // 125 and point 2, becomes 0125 with point 3, then point 0, which gives 0.0125.
            if (exp > point) {
                digits.prepend(QString(exp - point, u'0'));
                point = exp;
            }
            point -= exp;
        } else {
            // 1.5e3 has one decimal, so two zeros are appended and the point moves from 1 to 4:
            // 1500.
            if (exp > decimals) digits.append(QString(exp - decimals, u'0'));
            point += exp;
        }
    }
    QStringView whole = QStringView(digits).left(point), fraction = QStringView(digits).mid(point);
    while (whole.size() > 1 && whole.front() == u'0')
        whole = whole.mid(1);
    Digits.clear();
    Digits += whole.isEmpty() ? QStringView(u"0") : whole;
    if (!fraction.isEmpty()) {
        Digits += u'.';
        Digits += fraction;
    }
    // -0.00 is stored as 0.00; CompareDecimals looks at the sign first and would otherwise rank it
    // below zero.
    if (negative && !IsZero(Split(Digits))) Digits.prepend(u'-');
    return true;
}

bool TryDecimalFromDouble(double Value, QString& Digits) {
    if (!std::isfinite(Value)) return false;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed);
    if (r.ec != std::errc()) return false;
    return TryParseDecimal(QString::fromLatin1(buf, int(r.ptr - buf)), u'.', Digits);
}

double DecimalToDouble(const QString& Digits) {
    const std::string s = Digits.toStdString();
    double v = 0;
    // from_chars expects a period whatever the locale, which matches the exact form.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

int CompareDecimals(const QString& A, const QString& B) {
    const TParts a = Split(A), b = Split(B);
    if (a.Negative != b.Negative) return a.Negative ? -1 : 1;
    const int c = CompareMagnitudes(a, b);
    // Between negatives the larger magnitude is the smaller value, hence the flip.
    return a.Negative ? -c : c;
}

QString DecimalWithScale(const QString& Digits, int Scale) {
    const TParts p = Split(Digits);
    // A Scale of zero or less also ends here; otherwise 7 with Scale 2 becomes 7.00.
    if (p.Fraction.size() >= Scale) return Digits;
    QString r = Digits;
    if (p.Fraction.isEmpty() && !Digits.contains(u'.')) r += u'.';
    r += QString(Scale - p.Fraction.size(), u'0');
    return r;
}

}  // namespace rtl
