#pragma once
// The workstation's date, time and number formats, in the platform's pattern letters.
#include <QString>

namespace rtl {

struct TFormatSettings {
    QString ShortDateFormat;   // e.g. "dd/mm/yyyy"
    QString LongDateFormat;    // e.g. "dddd, d' de 'mmmm' de 'yyyy"
    QChar DateSeparator;       // what '/' in a pattern stands for
    QChar TimeSeparator;       // what ':' in a pattern stands for
    QString ShortTimeFormat;   // e.g. "hh:nn"
    QString LongTimeFormat;    // e.g. "hh:nn:ss"
    QChar DecimalSeparator;
    QChar ThousandSeparator;
    QString CurrencyString;
    QString ShortMonthNames[12];
    QString LongMonthNames[12];
    QString ShortDayNames[7];  // Sunday first
    QString LongDayNames[7];
    QString TimeAMString;
    QString TimePMString;
    /// Two-digit years fall within this many years before now and (100 - this) after; 0 means
    /// the plain current century.
    int TwoDigitYearCenturyWindow = 50;
};

/// The process-wide settings, read from the locale (LC_TIME, LC_NUMERIC, LANG) at first use.
/// Tests may assign to it; ResetFormatSettings() reads the locale again.
TFormatSettings& FormatSettings();
void ResetFormatSettings();

/// The locale the workstation sets for a category ("LC_TIME", "LC_NUMERIC"): LC_ALL, the
/// category, then LANG, without codeset or modifier ("es_CO"); empty when it is plain C or
/// POSIX, unset, or a name the locale data does not know.
QString WorkstationLocaleName(const char* Category);

/// Settings read from a named locale ("es_CO", "en_US", "C").
TFormatSettings SettingsForLocale(const QString& LocaleName);

/// Converts a locale date or time pattern (the Unicode letters: d M y H h m s a) into the
/// platform's letters (d m y h n s ampm), with the separators of the settings written as / and :.
QString LocalePatternToPlatform(const QString& Pattern, QChar DateSep, QChar TimeSep);

} // namespace rtl
