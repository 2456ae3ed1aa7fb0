/*
 * Fixes how workstation settings are derived from a locale. Locale patterns are first rewritten
 * into the platform's letters, then whole settings are checked for named locales, and finally
 * those chosen by the process environment. FormatSettings() returns one changeable object shared
 * by the process, so ResetFormatSettings must follow each change of the environment before the new
 * values are seen.
 */
#include "rtl/format.h"
#include "rtl/settings.h"

#include <gtest/gtest.h>
#include <cstdlib>

using namespace rtl;

TEST(Settings, LocalePatternsBecomePlatformLetters) {
    // In the locale's patterns M is the month and m the minutes; here these become m and n. The
    // locale's own separators become / and :, so "dd.MM.yy" with a period gives dd/mm/yy. A zone
    // mark is dropped together with its brackets and blank, and H becomes h, because a missing
    // am/pm marker already means 24 hours.
    const struct { const char* Pattern; char DateSep, TimeSep; const char* Expected; } cases[] = {
        {"dd/MM/yyyy", '/', ':', "dd/mm/yyyy"},
        {"M/d/yy", '/', ':', "m/d/yy"},
        {"dd.MM.yy", '.', ':', "dd/mm/yy"},
        {"yyyy-MM-dd", '-', ':', "yyyy/mm/dd"},
        {"HH:mm:ss", '/', ':', "hh:nn:ss"},
        {"h:mm AP", '/', ':', "h:nn ampm"},
        {"h:mm:ss ap t", '/', ':', "h:nn:ss ampm"},
        {"H:mm:ss (t)", '/', ':', "h:nn:ss"},
        {"HH:mm:ss.zzz", '/', ':', "hh:nn:ss.zzz"},
        {"dddd, d 'de' MMMM 'de' yyyy", '/', ':', "dddd, d \"de\" mmmm \"de\" yyyy"},
        {"MMM d", '/', ':', "mmm d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalePatternToPlatform(QString::fromUtf8(c.Pattern), QChar(c.DateSep), QChar(c.TimeSep)),
                  QString::fromUtf8(c.Expected)) << c.Pattern;
}

TEST(Settings, FromNamedLocales) {
    const TFormatSettings c = SettingsForLocale(QStringLiteral("C"));
    EXPECT_EQ(c.ShortDateFormat, QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(c.DecimalSeparator, QChar('.'));
    // Month and day names count from zero, months from January and days from Sunday.
    EXPECT_EQ(c.LongMonthNames[8], QStringLiteral("septiembre"));
    EXPECT_EQ(c.ShortDayNames[0], QStringLiteral("dom"));

    // Names that are not recognised, and the empty one, fall back to the same values as "C".
    for (const char* unknown : {"POSIX", "", "xx_YY.UTF-8", "C.UTF-8"}) {
        const TFormatSettings u = SettingsForLocale(QString::fromUtf8(unknown));
        EXPECT_EQ(u.ShortDateFormat, c.ShortDateFormat) << unknown;
        EXPECT_EQ(u.DecimalSeparator, c.DecimalSeparator) << unknown;
    }

    const TFormatSettings us = SettingsForLocale(QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(us.ShortDateFormat, QStringLiteral("m/d/yyyy"));
    EXPECT_EQ(us.ShortTimeFormat, QStringLiteral("h:nn ampm"));
    EXPECT_EQ(us.DecimalSeparator, QChar('.'));
    EXPECT_EQ(us.ThousandSeparator, QChar(','));
    EXPECT_EQ(us.TimePMString, QStringLiteral("PM"));
    EXPECT_EQ(us.LongMonthNames[0], QStringLiteral("January"));
    EXPECT_EQ(us.LongDayNames[0], QStringLiteral("Sunday"));

    const TFormatSettings de = SettingsForLocale(QStringLiteral("de_DE"));
    // The pattern keeps the neutral slash and the period is held apart in DateSeparator;
    // formatting joins them again, as the 16.06.2017 below shows.
    EXPECT_EQ(de.ShortDateFormat, QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(de.DateSeparator, QChar('.'));
    EXPECT_EQ(de.DecimalSeparator, QChar(','));
    EXPECT_EQ(de.ThousandSeparator, QChar('.'));
    EXPECT_EQ(FormatDateTime(QStringLiteral("ddddd"), TDateTime(42902), de), QStringLiteral("16.06.2017"));

    // The same mark for dates and times: the time patterns still use the time separator.
    const TFormatSettings fi = SettingsForLocale(QStringLiteral("fi_FI"));
    // Precondition for the checks below: if the locale's two marks differed, they would not test
    // the clash.
    ASSERT_EQ(fi.DateSeparator, QChar('.'));
    ASSERT_EQ(fi.TimeSeparator, QChar('.'));
    EXPECT_EQ(fi.LongTimeFormat, QStringLiteral("h:nn:ss"));
    EXPECT_EQ(fi.ShortTimeFormat, QStringLiteral("h:nn"));
}

TEST(Settings, TakenFromTheProcessLocale) {
    const char* saved[3];
    const char* names[3] = {"LC_ALL", "LC_TIME", "LC_NUMERIC"};
    std::string keep[3];
    for (int i = 0; i < 3; ++i) {
        // The text is copied since later setenv calls may invalidate the pointer. From then on the
        // pointer just tells an unset variable from an empty one.
        saved[i] = std::getenv(names[i]);
        if (saved[i]) keep[i] = saved[i];
    }
    // LC_ALL would hide the two categories set next.
    unsetenv("LC_ALL");
    setenv("LC_TIME", "en_US.UTF-8", 1);
    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    ResetFormatSettings();
    // The date format follows LC_TIME and the decimal mark follows LC_NUMERIC, so one set of
    // settings can mix two locales.
    EXPECT_EQ(FormatSettings().ShortDateFormat, QStringLiteral("m/d/yyyy"));
    EXPECT_EQ(FormatSettings().DecimalSeparator, QChar(','));
    setenv("LC_ALL", "C", 1);  // LC_ALL wins over each category
    ResetFormatSettings();
    EXPECT_EQ(FormatSettings().ShortDateFormat, QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(FormatSettings().DecimalSeparator, QChar('.'));
    // Overridable in code.
    FormatSettings().DecimalSeparator = ';';
    // Called without settings, FormatFloat uses the shared object and so sees the changed mark.
    EXPECT_EQ(FormatFloat(QStringLiteral("0.0"), 1.5L), QStringLiteral("1;5"));
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) setenv(names[i], keep[i].c_str(), 1);
        else unsetenv(names[i]);
    }
    // Drops the semicolon set above and takes up the restored environment, so that later tests are
    // not affected.
    ResetFormatSettings();
}
