#pragma once
// Workstation settings fixed for tests, independent of the machine's locale.
#include "rtl/settings.h"
#include "tests/printers.h"

namespace rtltest {

/// Day/month/year, 24-hour times, comma as decimal mark, period as thousands separator: the
/// plain C set-up with the separators swapped.
inline rtl::TFormatSettings Colombia() {
    rtl::TFormatSettings s = rtl::SettingsForLocale(QStringLiteral("C"));
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    return s;
}

/// Month/day/year, 12-hour times, period as decimal mark.
inline rtl::TFormatSettings UnitedStates() {
    rtl::TFormatSettings s = Colombia();
    s.ShortDateFormat = QStringLiteral("m/d/yyyy");
    s.ShortTimeFormat = QStringLiteral("h:nn AMPM");
    s.LongTimeFormat = QStringLiteral("h:nn:ss AMPM");
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    s.TimeAMString = QStringLiteral("AM");
    s.TimePMString = QStringLiteral("PM");
    return s;
}

/// Year first.
inline rtl::TFormatSettings YearFirst() {
    rtl::TFormatSettings s = Colombia();
    s.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    s.DateSeparator = '-';
    return s;
}

} // namespace rtltest

#include <QString>
#include <ostream>

/// Readable texts in test failures.
