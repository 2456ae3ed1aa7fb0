/*
 * Turns single values into the text a data packet holds and back again, and converts between code
 * page 1252 and Unicode. The Append functions add to the end of the caller's byte array; the date
 * and time ones start from Split, so both parts come from one count of milliseconds. The Parse
 * functions take a pointer pair that needs no closing zero byte, and accept a text only when all
 * of it is used up once the blanks are trimmed. Nothing is kept between calls, so they can be made
 * in any order.
 */
#include "db/datapacket_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace db::packet {

namespace {

// 0x80..0x9F of code page 1252; the five unassigned bytes map to the same code point.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void Trim(const char*& p, const char*& e) {
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
        --e;
}

// Reads exactly n bytes without a bounds check, so the caller first makes sure they are there.
// Signs are refused, and n of 0 gives 0 and true, which ParseTime uses for a missing fraction.
bool Digits(const char* p, int n, int& Value) {
    Value = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        Value = Value * 10 + (p[i] - '0');
    }
    return true;
}

// Fills buf from the right, so short values get leading zeros: 7 with Width 2 gives "07". Width
// must not exceed the 12 bytes of buf.
void AppendDigits(QByteArray& Out, int Value, int Width) {
    char buf[12];
    for (int i = Width - 1; i >= 0; --i, Value /= 10)
        buf[i] = char('0' + Value % 10);
    Out.append(buf, Width);
}

// Milliseconds since 0001-01-01 split into the date (at midnight) and the time of day.
void Split(rtl::TDateTime Value, uint16_t& Y, uint16_t& M, uint16_t& D, int& MSecOfDay) {
    const int64_t ms = rtl::DateTimeToMSecs(Value);
    const int64_t day = int64_t(rtl::kMSecsPerDay);
    MSecOfDay = int(ms % day);
    rtl::DecodeDate(rtl::MSecsToDateTime(ms - MSecOfDay), Y, M, D);
}

void AppendTimeOfDay(QByteArray& Out, int ms) {
    AppendDigits(Out, ms / 3600000, 2);
    Out.append(':');
    AppendDigits(Out, ms / 60000 % 60, 2);
    Out.append(':');
    // Seconds and milliseconds go out as one number: 7.25 seconds past the minute is 7250, written
    // "07250".
    AppendDigits(Out, ms % 60000, 5);
}

// YYYYMMDD, then "T" and the time when WithTime and the time is not midnight.
void AppendDateAndTime(QByteArray& Out, rtl::TDateTime Value, bool WithTime) {
    uint16_t y, m, d;
    int ms;
    Split(Value, y, m, d, ms);
    AppendDigits(Out, y, 4);
    AppendDigits(Out, m, 2);
    AppendDigits(Out, d, 2);
    if (!WithTime || ms == 0) return;
    Out.append('T');
    AppendTimeOfDay(Out, ms);
}

}  // namespace

namespace {
bool Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }
}  // namespace

int Utf8SequenceLength(const uint8_t* p, const uint8_t* e) {
    // Reads p[0] unchecked, so p must be before e. An ASCII byte also gives 0; callers handle
    // those first, as FirstInvalidUtf8 does.
    const uint8_t b = p[0];
    const qsizetype left = e - p;
    if (b >= 0xC2 && b <= 0xDF) return left >= 2 && Continuation(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (left < 3 || !Continuation(p[1]) || !Continuation(p[2])) return 0;
        // After 0xE0 a second byte below 0xA0 would encode something under U+0800, an overlong
        // form; after 0xED one above 0x9F would reach the surrogates at U+D800.
        if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F)) return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (left < 4 || !Continuation(p[1]) || !Continuation(p[2]) || !Continuation(p[3])) return 0;
        if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F)) return 0;
        return 4;
    }
    return 0;
}

qsizetype FirstInvalidUtf8(const char* p, const char* e) {
    const auto* s = reinterpret_cast<const uint8_t*>(p);
    const auto* end = reinterpret_cast<const uint8_t*>(e);
    const uint8_t* q = s;
    while (q < end) {
        if (*q < 0x80) {
            ++q;
            continue;
        }
        const int n = Utf8SequenceLength(q, end);
        // A sequence cut short by the end counts as invalid too, and the offset is that of its
        // lead byte.
        if (n == 0) return q - s;
        q += n;
    }
    return q - s;
}

char16_t Cp1252ToUnicode(uint8_t b) { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b); }

int UnicodeToCp1252(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    // The table position gives the byte: U+20AC is at 0, so it becomes 0x80.
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

namespace {

template <typename F>
void AppendReal(QByteArray& Out, F Value) {
    if (!std::isfinite(Value) || Value == 0) {  // infinities have no form in the format
        Out.append('0');
        return;
    }
    // The format's writers give 16 significant digits (8 for a single), trailing zeros
    // dropped, so 9793.55 is written 9793.549999999999. Where those do not read back as the
    // same value (0.30000000000000004 would read as 0.3; the largest double would overflow),
    // one digit more, which always does.
    constexpr int kDigits = sizeof(F) == sizeof(float) ? 8 : 16;
    char sci[64];
    // The precision counts digits after the point, so kDigits - 1 gives kDigits significant digits
    // in all.
    auto r = std::to_chars(sci, sci + sizeof sci, Value, std::chars_format::scientific, kDigits - 1);
    F back{};
    const auto b = std::from_chars(sci, r.ptr, back, std::chars_format::scientific);
    if (b.ec != std::errc() || back != Value)
        r = std::to_chars(sci, sci + sizeof sci, Value, std::chars_format::scientific, kDigits);
    const char* ePos = static_cast<const char*>(std::memchr(sci, 'e', size_t(r.ptr - sci)));
    const bool neg = sci[0] == '-';
    char digits[40];
    int nd = 0;
    // Collects the bare digits without the point: 1.5e-07 leaves "15" here and -7 in exp.
    for (const char* q = sci + neg; q < ePos; ++q)
        if (*q >= '0' && *q <= '9') digits[nd++] = *q;
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;
    int exp = 0;
    // from_chars takes a minus but no plus, so a plus is stepped over.
    std::from_chars(ePos + 1 + (ePos[1] == '+'), r.ptr, exp);

    if (neg) Out.append('-');
    // Exponents -5 to 15 use the fixed form: 0.00001 stays as it is, while 1e16 becomes "1E16".
    if (exp < -5 || exp >= 16) {
        Out.append(digits[0]);
        if (nd > 1) {
            Out.append('.');
            Out.append(digits + 1, nd - 1);
        }
        Out.append('E');
        Out.append(QByteArray::number(exp));
        return;
    }
    if (exp < 0) {
        Out.append("0.");
        Out.append(QByteArray(-exp - 1, '0'));
        Out.append(digits, nd);
        return;
    }
    // A whole number gets back the zeros dropped above: 1500 has digits "15" and exp 3, so two
    // zeros follow.
    if (nd <= exp + 1) {
        Out.append(digits, nd);
        Out.append(QByteArray(exp + 1 - nd, '0'));
        return;
    }
    Out.append(digits, exp + 1);
    Out.append('.');
    Out.append(digits + exp + 1, nd - exp - 1);
}

}  // namespace

void AppendFloat(QByteArray& Out, double Value) { AppendReal(Out, Value); }
void AppendSingle(QByteArray& Out, float Value) { AppendReal(Out, Value); }

void AppendDate(QByteArray& Out, rtl::TDateTime Value) { AppendDateAndTime(Out, Value, false); }

void AppendTime(QByteArray& Out, rtl::TDateTime Value) {
    uint16_t y, m, d;
    int ms;
    Split(Value, y, m, d, ms);
    AppendTimeOfDay(Out, ms);
}

void AppendDateTime(QByteArray& Out, rtl::TDateTime Value) { AppendDateAndTime(Out, Value, true); }

bool ParseInt64(const char* p, const char* e, int64_t& Value) {
    Trim(p, e);
    if (p < e && *p == '+') ++p;
    auto r = std::from_chars(p, e, Value);
    // The test on r.ptr refuses trailing text. Value may already be set when the result is false,
    // as with "12x".
    return p < e && r.ec == std::errc() && r.ptr == e;
}

bool ParseUInt64(const char* p, const char* e, uint64_t& Value) {
    Trim(p, e);
    if (p < e && *p == '+') ++p;
    // For an unsigned type from_chars accepts no minus sign, so "-1" fails instead of wrapping
    // round.
    auto r = std::from_chars(p, e, Value);
    return p < e && r.ec == std::errc() && r.ptr == e;
}

template <typename F>
bool ParseReal(const char* p, const char* e, F& Value) {
    Trim(p, e);
    if (p < e && *p == '+') ++p;
    auto r = std::from_chars(p, e, Value, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which isfinite turns away.
    return p < e && r.ec == std::errc() && r.ptr == e && std::isfinite(Value);
}

bool ParseDouble(const char* p, const char* e, double& Value) { return ParseReal(p, e, Value); }
bool ParseSingle(const char* p, const char* e, float& Value) { return ParseReal(p, e, Value); }

bool ParseDate(const char* p, const char* e, rtl::TDateTime& Value) {
    Trim(p, e);
    int y, m, d;
    // The length is tested first, because Digits reads all eight bytes unchecked.
    if (e - p != 8 || !Digits(p, 4, y) || !Digits(p + 4, 2, m) || !Digits(p + 6, 2, d)) return false;
    return rtl::TryEncodeDate(uint16_t(y), uint16_t(m), uint16_t(d), Value);
}

bool ParseTime(const char* p, const char* e, rtl::TDateTime& Value) {
    Trim(p, e);
    // HH:MM:SS, then the fraction of the second: the packet's own "SSmmm" (seconds x 1000 +
    // milliseconds), or other writers' "SS", "SS.mmm". Two digits after the second colon are
    // the seconds; the digits after them, with or without a period, are the fraction.
    int h, n, s;
    // Seven bytes is the shortest shape, "HH:MM:S", and makes p[2] and p[5] readable.
    if (e - p < 7 || p[2] != ':' || p[5] != ':' || !Digits(p, 2, h) || !Digits(p + 3, 2, n)) return false;
    const char* q = p + 6;
    const int secDigits = e - q >= 2 ? 2 : 1;
    if (!Digits(q, secDigits, s)) return false;
    q += secDigits;
    if (q < e && *q == '.' && secDigits == 2) {
        ++q;
        if (q == e) return false;
    }
    const int fraction = int(e - q);
    // Nine digits are the most an int is sure to hold.
    if (fraction > 9) return false;
    int digits = 0, ms = 0;
    if (!Digits(q, fraction, digits)) return false;
    // The fraction to milliseconds: its first three digits, the rest dropped.
    ms = digits;
    // "5" is padded to 500 and "123456" is cut to 123; the packet's own "07250" has taken "07" as
    // seconds and leaves 250 as it is.
    for (int i = fraction; i < 3; ++i)
        ms *= 10;
    for (int i = fraction; i > 3; --i)
        ms /= 10;
    return rtl::TryEncodeTime(uint16_t(h), uint16_t(n), uint16_t(s), uint16_t(ms), Value);
}

bool ParseDateTime(const char* p, const char* e, rtl::TDateTime& Value) {
    Trim(p, e);
    // Anything longer than eight bytes has a p[8] to test for the separator below.
    if (e - p <= 8) return ParseDate(p, e, Value);
    rtl::TDateTime d, t;
    if ((p[8] != 'T' && p[8] != 't' && p[8] != ' ') || !ParseDate(p, p + 8, d) || !ParseTime(p + 9, e, t)) return false;
    Value = rtl::ComposeDateTime(d, t);
    return true;
}

}  // namespace db::packet
