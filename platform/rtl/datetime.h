#pragma once
// Date-time values: days since 1899-12-30 as a double; the fraction is the time of day.
// For a negative value the fraction's magnitude is the time: -1.25 is 1899-12-29 06:00.
#include <cstdint>

namespace rtl {

struct TDateTime {
    double Value = 0.0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Value(v) {}
    constexpr operator double() const { return Value; }
};

/// Days from 0001-01-01 to 1899-12-30.
constexpr int kDateDelta = 693594;
constexpr double kMSecsPerDay = 86400000.0;

bool IsLeapYear(uint16_t Year);
uint16_t DaysInAMonth(uint16_t Year, uint16_t Month);

/// Encode with range checks; raise EConvertError with the platform's message on bad parts.
TDateTime EncodeDate(uint16_t Year, uint16_t Month, uint16_t Day);
TDateTime EncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec);
bool TryEncodeDate(uint16_t Year, uint16_t Month, uint16_t Day, TDateTime& Result);
bool TryEncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec, TDateTime& Result);

void DecodeDate(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day);
void DecodeTime(TDateTime Value, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);
/// Day of the week, 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime Value);

TDateTime DateOf(TDateTime Value);  // the date part (midnight)
TDateTime TimeOf(TDateTime Value);  // the time part (0 <= t < 1)

TDateTime Now();
TDateTime Date();  // today at midnight
TDateTime Time();  // the time of day now

/// Combine a date and a time the way the platform adds them (sign-aware for negative dates).
TDateTime ComposeDateTime(TDateTime DatePart, TDateTime TimePart);

/// Whole milliseconds since 0001-01-01 for a value (time stamps), and back.
int64_t DateTimeToMSecs(TDateTime Value);
TDateTime MSecsToDateTime(int64_t MSecs);

} // namespace rtl
