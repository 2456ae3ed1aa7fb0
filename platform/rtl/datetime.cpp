/*
 * Converts calendar dates and clock times to TDateTime, a double with days in the whole part and
 * the time of day in the fraction, and back. Below zero the fraction is still a magnitude: -1.25
 * is day -1 at 06:00. Decoding passes through DateTimeToMSecs, so values are rounded to the
 * millisecond before they are split. The Try encoders report bad input by returning false;
 * EncodeDate and EncodeTime raise EConvertError.
 */
#include "datetime.h"

#include "exceptions.h"

#include <QDateTime>
#include <cmath>

namespace rtl {

namespace {
constexpr uint16_t kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                        {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
} // namespace

bool IsLeapYear(uint16_t Year) {
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

uint16_t DaysInAMonth(uint16_t Year, uint16_t Month) {
    // Returning 0 keeps the table index in range and makes any day too large for the month.
    if (Month < 1 || Month > 12) return 0;
    return kMonthDays[IsLeapYear(Year)][Month - 1];
}

bool TryEncodeDate(uint16_t Year, uint16_t Month, uint16_t Day, TDateTime& Result) {
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
        Day > DaysInAMonth(Year, Month))
        return false;
    // Becomes the day of the year: 1 March 2024 is 1 + 31 + 29 = 61.
    int d = Day;
    for (int m = 1; m < Month; ++m) d += kMonthDays[IsLeapYear(Year)][m - 1];
    int y = Year - 1;
    // The divisions count the leap days of the years before this one. 1 January of year 1 comes
    // out as day 1, and kDateDelta then shifts the count to TDateTime's zero.
    int days = y * 365 + y / 4 - y / 100 + y / 400 + d;
    Result = TDateTime(double(days - kDateDelta));
    return true;
}

TDateTime EncodeDate(uint16_t Year, uint16_t Month, uint16_t Day) {
    TDateTime r;
    if (!TryEncodeDate(Year, Month, Day, r))
        throw EConvertError(QStringLiteral("Argumento de fecha no válido"));
    return r;
}

bool TryEncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec, TDateTime& Result) {
    if (Hour >= 24 || Min >= 60 || Sec >= 60 || MSec >= 1000) return false;
    Result = TDateTime((Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / kMSecsPerDay);
    return true;
}

TDateTime EncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec) {
    TDateTime r;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, r))
        throw EConvertError(QStringLiteral("Argumento de hora no válido"));
    return r;
}

int64_t DateTimeToMSecs(TDateTime Value) {
    // Whole days plus the time of day, the time's magnitude for negative values.
    double v = Value.Value;
    // NaN and infinity must not reach the integer conversions. The 0 returned decodes as date
    // 0/0/0 and time 00:00.
    if (!std::isfinite(v) || std::fabs(v) > 3.0e6) return 0;  // far outside 0001..9999: no date
    double days = std::trunc(v);
    double frac = std::fabs(v - days);
    // Rounding can reach a whole day; being added to the total, it carries into the next date, so
    // DecodeDate and DecodeTime agree.
    int64_t ms = std::llround(frac * kMSecsPerDay);
    return (int64_t(days) + kDateDelta) * int64_t(kMSecsPerDay) + ms;
}

TDateTime MSecsToDateTime(int64_t MSecs) {
    int64_t days = MSecs / int64_t(kMSecsPerDay) - kDateDelta;
    int64_t ms = MSecs % int64_t(kMSecsPerDay);
    double frac = double(ms) / kMSecsPerDay;
    // Mirrors DateTimeToMSecs: six hours on day -1 give -1.25, not -0.75.
    return TDateTime(days < 0 ? double(days) - frac : double(days) + frac);
}

void DecodeDate(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
    int64_t t = DateTimeToMSecs(Value) / int64_t(kMSecsPerDay);  // days since 0001-01-01 - 1
    if (t <= 0 || t > 3652059) {  // outside 0001-01-01 .. 9999-12-31
        Year = Month = Day = 0;
        return;
    }
    int64_t n = t - 1;
    int y = 1;
    // Peels off blocks of 400, 100, 4 and 1 years, of 146097, 36524, 1461 and 365 days.
    y += int(n / 146097) * 400; n %= 146097;
    // The last day of a 400-year block, n = 146096, divides to 4; it belongs to the fourth
    // century, index 3. The same happens below on 31 December of a leap year.
    int64_t c = n / 36524; if (c == 4) c = 3;
    y += int(c) * 100; n -= c * 36524;
    y += int(n / 1461) * 4; n %= 1461;
    int64_t a = n / 365; if (a == 4) a = 3;
    y += int(a); n -= a * 365;
    Year = uint16_t(y);
    int m = 0;
    while (n >= kMonthDays[IsLeapYear(Year)][m]) { n -= kMonthDays[IsLeapYear(Year)][m]; ++m; }
    Month = uint16_t(m + 1);
    Day = uint16_t(n + 1);
}

void DecodeTime(TDateTime Value, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
    int64_t ms = DateTimeToMSecs(Value) % int64_t(kMSecsPerDay);
    // The remainder is negative for dates before the count's start; adding a day brings it back
    // into range.
    if (ms < 0) ms += int64_t(kMSecsPerDay);
    Hour = uint16_t(ms / 3600000);
    Min = uint16_t(ms / 60000 % 60);
    Sec = uint16_t(ms / 1000 % 60);
    MSec = uint16_t(ms % 1000);
}

int DayOfWeek(TDateTime Value) {
    int64_t days = DateTimeToMSecs(Value) / int64_t(kMSecsPerDay);
    // Day 1 of the count, a Monday, gives 2, so Sunday is 1 and Saturday 7. The double remainder
    // keeps negative days in range.
    return int((days % 7 + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime Value) { return TDateTime(std::trunc(Value.Value)); }
TDateTime TimeOf(TDateTime Value) {
    return TDateTime(std::fabs(Value.Value - std::trunc(Value.Value)));
}

TDateTime ComposeDateTime(TDateTime DatePart, TDateTime TimePart) {
    double d = std::trunc(DatePart.Value), t = std::fabs(TimePart.Value - std::trunc(TimePart.Value));
    // The time moves the value away from zero on either side, as the decoders expect.
    return TDateTime(d < 0 ? d - t : d + t);
}

TDateTime Now() {
    // A single clock reading supplies both parts, so midnight cannot fall between them.
    QDateTime n = QDateTime::currentDateTime();
    QDate d = n.date();
    QTime t = n.time();
    return ComposeDateTime(EncodeDate(d.year(), d.month(), d.day()),
                           EncodeTime(t.hour(), t.minute(), t.second(), t.msec()));
}

TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

} // namespace rtl
