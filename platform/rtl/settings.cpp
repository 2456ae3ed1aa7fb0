/*
 * Builds date, time and number formats from locale names and keeps one set for the process.
 * FormatSettings creates it on first use from the environment; Build takes dates and times from
 * one locale and numbers from another, with fixed values for plain C. LocaleTime passes Qt's
 * patterns through LocalePatternToPlatform to get the platform's letters. gMutex covers creation
 * and reset only: callers use the returned reference outside the lock and must fetch it again
 * after ResetFormatSettings.
 */
#include "settings.h"

#include <QLocale>
#include <mutex>
#include <optional>

namespace rtl {

namespace {

std::mutex gMutex;
// Empty means not built yet, or reset.
std::optional<TFormatSettings> gSettings;

// The locale name for one category: LC_ALL, then the category, then LANG.
QString LocaleFromEnv(const char* category) {
    for (const char* var : {"LC_ALL", category, "LANG"}) {
        // A variable set to empty text counts as unset, and the next one is tried.
        QByteArray v = qgetenv(var);
        if (!v.isEmpty()) return QString::fromLatin1(v);
    }
    return QStringLiteral("C");
}

// Cuts the codeset, then the modifier: "es_CO.UTF-8" and "es_CO@x" both give "es_CO".
QString BaseName(const QString& name) { return name.section('.', 0, 0).section('@', 0, 0); }

// The plain C locale, or a name the locale data does not know (read as plain C too).
bool IsPlainC(const QString& name) {
    const QString b = BaseName(name);
    return b.isEmpty() || b == QLatin1String("C") || b == QLatin1String("POSIX") ||
           QLocale(b).language() == QLocale::C;
}

// With no locale set (C or POSIX) a workstation reads as the suite's usual set-up: Spanish
// names, day/month/year, 24-hour times, a period as decimal mark.
void PlainTime(TFormatSettings& s) {
    static const char* const kShortMonths[12] = {"ene", "feb", "mar", "abr", "may", "jun",
                                                 "jul", "ago", "sep", "oct", "nov", "dic"};
    static const char* const kLongMonths[12] = {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio",
                                                "agosto", "septiembre", "octubre", "noviembre", "diciembre"};
    static const char* const kShortDays[7] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
    static const char* const kLongDays[7] = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
    s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    // The quotes keep the "d" of "de" from being read as a day. 16 June 2017 comes out as
    // "viernes, 16 de junio de 2017".
    s.LongDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.ShortTimeFormat = QStringLiteral("hh:nn");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = QString::fromUtf8(kShortMonths[i]);
        s.LongMonthNames[i] = QString::fromUtf8(kLongMonths[i]);
    }
    for (int i = 0; i < 7; ++i) {
        // The day tables hold accented letters in UTF-8, which a Latin-1 reading would break into
        // two characters each.
        s.ShortDayNames[i] = QString::fromUtf8(kShortDays[i]);
        s.LongDayNames[i] = QString::fromUtf8(kLongDays[i]);
    }
    s.TimeAMString = QStringLiteral("a. m.");
    s.TimePMString = QStringLiteral("p. m.");
}

// The first character that is not a letter of the pattern: its separator.
QChar FirstSeparator(const QString& qtPattern, QChar fallback) {
    // Quoted text and spaces are passed over, so "d 'de' MMM" has no separator and yields the
    // fallback, while "dd.MM.yy" yields '.'.
    bool quoted = false;
    for (QChar c : qtPattern) {
        if (c == '\'') { quoted = !quoted; continue; }
        if (!quoted && !c.isLetter() && c != ' ') return c;
    }
    return fallback;
}

void FillNames(TFormatSettings& s, const QLocale& loc) {
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = loc.standaloneMonthName(i + 1, QLocale::ShortFormat);
        s.LongMonthNames[i] = loc.standaloneMonthName(i + 1, QLocale::LongFormat);
    }
    for (int i = 0; i < 7; ++i) {
        int qtDay = i == 0 ? 7 : i;  // Qt counts from Monday, the platform from Sunday
        s.ShortDayNames[i] = loc.standaloneDayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames[i] = loc.standaloneDayName(qtDay, QLocale::LongFormat);
    }
}

void LocaleTime(TFormatSettings& s, const QLocale& timeLoc) {
    const QString sd = timeLoc.dateFormat(QLocale::ShortFormat);
    const QString st = timeLoc.timeFormat(QLocale::ShortFormat);
    const QString lt = timeLoc.timeFormat(QLocale::LongFormat);
    // Both separators must be known before the conversions below, which write them as '/' and ':'.
    s.DateSeparator = FirstSeparator(sd, '/');
    s.TimeSeparator = FirstSeparator(st, ':');
    // For "dd.MM.yy" the separator is '.', the converted pattern is "dd/mm/yy", and the widening
    // of the year then makes it "dd/mm/yyyy".
    s.ShortDateFormat = LocalePatternToPlatform(sd, s.DateSeparator, s.TimeSeparator);
    // A short date with two-digit years reads as four digits, as workstations are set up.
    if (!s.ShortDateFormat.contains(QLatin1String("yyyy"))) s.ShortDateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    s.LongDateFormat = LocalePatternToPlatform(timeLoc.dateFormat(QLocale::LongFormat), s.DateSeparator, s.TimeSeparator);
    // A time pattern has no date separator, even where both separators are the same mark.
    s.ShortTimeFormat = LocalePatternToPlatform(st, QChar(), s.TimeSeparator);
    s.LongTimeFormat = LocalePatternToPlatform(lt, QChar(), s.TimeSeparator);
    FillNames(s, timeLoc);
    s.TimeAMString = timeLoc.amText();
    s.TimePMString = timeLoc.pmText();
}

}  // namespace

QString WorkstationLocaleName(const char* Category) {
    const QString name = LocaleFromEnv(Category);
    return IsPlainC(name) ? QString() : BaseName(name);
}

namespace {

// Either name may still carry a codeset or modifier; BaseName removes it before QLocale sees it.
TFormatSettings Build(const QString& timeName, const QString& numName) {
    TFormatSettings s;
    if (IsPlainC(timeName)) PlainTime(s);
    else LocaleTime(s, QLocale(BaseName(timeName)));
    // Numbers are decided apart from dates: LC_TIME=es_CO with LC_NUMERIC=C gives Colombian dates
    // and a period as decimal mark.
    if (IsPlainC(numName)) {
        s.DecimalSeparator = '.';
        s.ThousandSeparator = ',';
        s.CurrencyString = QStringLiteral("$");
    } else {
        const QLocale numLoc(BaseName(numName));
        // Qt returns text here but the setting holds one character, so the first is taken; the
        // empty test guards the indexing.
        s.DecimalSeparator = numLoc.decimalPoint().isEmpty() ? QChar('.') : numLoc.decimalPoint()[0];
        s.ThousandSeparator = numLoc.groupSeparator().isEmpty() ? QChar(',') : numLoc.groupSeparator()[0];
        s.CurrencyString = numLoc.currencySymbol();
    }
    s.TwoDigitYearCenturyWindow = 50;
    return s;
}

} // namespace

// Works through runs of one repeated character, since the run length selects the form. With '/'
// and ':' as separators, "h:mm AP" becomes "h:nn ampm".
QString LocalePatternToPlatform(const QString& Pattern, QChar DateSep, QChar TimeSep) {
    QString out;
    qsizetype i = 0;
    const qsizetype n = Pattern.size();
    while (i < n) {
        QChar c = Pattern[i];
        qsizetype run = 1;
        while (i + run < n && Pattern[i + run] == c) ++run;
        if (c == '\'') {
            // A quoted literal; '' is a quote character.
            if (run >= 2 && run % 2 == 0) { out += QStringLiteral("\"'\""); i += 2; continue; }
            // A quoted literal changes to double quotes, so 'de' comes out as "de". Without a
            // closing quote it runs to the end of the pattern.
            qsizetype close = Pattern.indexOf('\'', i + 1);
            if (close < 0) close = n;
            out += '"' + Pattern.mid(i + 1, close - i - 1) + '"';
            i = close + 1;
            continue;
        }
        // The index moves past the run before the switch, so the cases for 'a' and 't' see the
        // character that follows it.
        i += run;
        switch (c.unicode()) {
        case 'd': out += QString(std::min<qsizetype>(run, 4), 'd'); break;
        // Months take the letter 'm' in the output, which is why minutes must become 'n' below.
        case 'M': case 'L': out += QString(std::min<qsizetype>(run, 4), 'm'); break;
        // Only a run of exactly two gives a short year; a single 'y' means the full year in locale
        // patterns and becomes "yyyy".
        case 'y': out += run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
        // The four hour letters fall together into 'h'; a 12-hour clock shows only through the
        // "ampm" added below.
        case 'H': case 'h': case 'k': case 'K': out += run >= 2 ? QStringLiteral("hh") : QStringLiteral("h"); break;
        case 'm': out += run >= 2 ? QStringLiteral("nn") : QStringLiteral("n"); break;
        case 's': out += run >= 2 ? QStringLiteral("ss") : QStringLiteral("s"); break;
        case 'z': case 'S': out += run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"); break;
        case 'a': case 'A':  // "AP", "ap", "A" or "a": the workstation's AM/PM texts
            out += QStringLiteral("ampm");
            if (i < n && (Pattern[i] == 'p' || Pattern[i] == 'P')) ++i;
            break;
        case 't':  // time zone: the platform has none; "(t)" goes with its brackets
            if (out.endsWith('(') && i < n && Pattern[i] == ')') {
                out.chop(1);
                ++i;
            }
            break;
        default:
            for (qsizetype k = 0; k < run; ++k) {
                // The marks '/' and ':' stand for separators in the output, so one that is not the
                // current separator is quoted to stay literal, as are letters with no case of
                // their own. A null DateSep matches no ordinary character, so a '/' in a time
                // pattern is quoted.
                if (c == DateSep) out += '/';
                else if (c == TimeSep) out += ':';
                else if (c.isLetter() || c == '"' || c == '/' || c == ':') out += QStringLiteral("'") + c + '\'';
                else out += c;
            }
        }
    }
    // Trimming removes the space left by a dropped time zone: "HH:mm:ss t" ends as "hh:nn:ss".
    return out.trimmed();
}

TFormatSettings SettingsForLocale(const QString& LocaleName) {
    // Returns a fresh set and leaves the process-wide one untouched.
    return Build(LocaleName, LocaleName);
}

TFormatSettings& FormatSettings() {
    std::lock_guard lock(gMutex);
    // Testing and building under one lock keeps two first callers from both constructing the
    // settings.
    if (!gSettings)
        gSettings = Build(LocaleFromEnv("LC_TIME"), LocaleFromEnv("LC_NUMERIC"));
    return *gSettings;
}

void ResetFormatSettings() {
    std::lock_guard lock(gMutex);
    // Destroys the stored set along with changes made through the reference; the next
    // FormatSettings call reads the environment again.
    gSettings.reset();
}

} // namespace rtl
