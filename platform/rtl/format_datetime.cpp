// Date-time pattern formatting by the platform's letters.
#include "format.h"

#include <cmath>

namespace rtl {

namespace {

struct TParts {
    uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
    int Dow = 0;  // 1 = Sunday
};

TParts Decode(TDateTime v) {
    TParts p;
    DecodeDate(v, p.Year, p.Month, p.Day);
    DecodeTime(v, p.Hour, p.Min, p.Sec, p.MSec);
    // With Month 0 the weekday stays 0, and DayName then writes nothing.
    if (p.Month) p.Dow = DayOfWeek(v);
    return p;
}

// Walks a pattern once and adds the text to Result. The value is decoded in the constructor, so
// the formats nested through c, t or ddddd read the same parts and write to the same Result.
class TDateFormatter {
public:
    TDateFormatter(TDateTime v, const TFormatSettings& s) : FParts(Decode(v)), FS(s) {}
    QString Result;
    void Append(const QString& f);

private:
    TParts FParts;
    // Held by reference: the settings must outlive the formatter, which FormatDateTime ensures by
    // using it only within the call.
    const TFormatSettings& FS;
    int FLevel = 0;

    // digits is a minimum width, not a limit: 5 in two digits gives 05, but 12 in one digit stays
    // 12.
    void Number(int v, int digits) { Result += QString::number(v).rightJustified(digits, '0'); }
    void MonthName(const QString* names) {
        if (FParts.Month >= 1 && FParts.Month <= 12) Result += names[FParts.Month - 1];
    }
    void DayName(const QString* names) {
        if (FParts.Dow >= 1 && FParts.Dow <= 7) Result += names[FParts.Dow - 1];
    }
};

bool StartsWithCI(const QString& f, qsizetype i, const char* what) {
    return QStringView(f).mid(i).startsWith(QLatin1String(what), Qt::CaseInsensitive);
}

// From just after an h run: whether an am/pm marker follows before the next hour letter.
bool TwelveHourAhead(const QString& f, qsizetype i) {
    bool quoted = false;
    for (; i < f.size(); ++i) {
        QChar c = f[i];
        if (c == '\'' || c == '"') quoted = !quoted;
        else if (!quoted && (c == 'a' || c == 'A'))
            return StartsWithCI(f, i, "am/pm") || StartsWithCI(f, i, "a/p") || StartsWithCI(f, i, "ampm");
        else if (!quoted && (c == 'h' || c == 'H')) return false;
    }
    return false;
}

void TDateFormatter::Append(const QString& f) {
    // Stops the recursion when a format in the settings refers to itself, such as a short date
    // format containing ddddd. The pattern is level 1, a format it pulls in is level 2, and
    // anything deeper adds nothing.
    if (FLevel >= 2) return;  // nested formats go two levels deep at most
    ++FLevel;
    QChar lastToken = ' ';
    bool twelveHour = false;
    qsizetype i = 0;
    const qsizetype n = f.size();
    while (i < n) {
        const QChar starter = f[i++];
        QChar token = starter;
        if (token >= 'a' && token <= 'z') token = QChar(token.unicode() - 32);
        if (token >= 'A' && token <= 'Z') {
            // Only letters are stored in lastToken, so the colon in hh:mm does not hide the hour
            // and mm means minutes. The minutes are then stored as N, so a further m is a month
            // again.
            if (token == 'M' && lastToken == 'H') token = 'N';
            lastToken = token;
        }
        // A run of the same character, exactly as written.
        auto count = [&]() {
            qsizetype b = i;
            while (i < n && f[i] == starter) ++i;
            // The first character was consumed before the call, which is why one is added.
            return int(i - b + 1);
        };
        switch (token.unicode()) {
        case 'Y': {
            int c = count();
            // One or two letters give the last two digits, padded, so 2005 becomes 05; three or
            // more give the whole year.
            if (c <= 2) Number(FParts.Year % 100, 2);
            else Number(FParts.Year, 4);
            break;
        }
        case 'M': {
            int c = count();
            if (c <= 2) Number(FParts.Month, c);
            else if (c == 3) MonthName(FS.ShortMonthNames);
            else MonthName(FS.LongMonthNames);
            break;
        }
        case 'D': {
            int c = count();
            if (c <= 2) Number(FParts.Day, c);
            else if (c == 3) DayName(FS.ShortDayNames);
            else if (c == 4) DayName(FS.LongDayNames);
            else if (c == 5) Append(FS.ShortDateFormat);
            else Append(FS.LongDateFormat);
            break;
        }
        case 'H': {
            int c = count();
            // The hour is written before its marker is reached, so the rest of the pattern is
            // searched first. Once set, the flag also holds for later hours at this level.
            if (TwelveHourAhead(f, i)) twelveHour = true;
            int h = FParts.Hour;
            // Midnight shows as 12, noon stays 12 and 13 becomes 1.
            if (twelveHour) h = h == 0 ? 12 : h > 12 ? h - 12 : h;
            Number(h, std::min(c, 2));
            break;
        }
        case 'N': Number(FParts.Min, std::min(count(), 2)); break;
        case 'S': Number(FParts.Sec, std::min(count(), 2)); break;
        // Milliseconds are padded on the left as a whole number: 7 gives 7 with z and 007 with
        // zzz.
        case 'Z': Number(FParts.MSec, std::min(count(), 3)); break;
        case 'T':
            if (count() == 1) Append(FS.ShortTimeFormat);
            else Append(FS.LongTimeFormat);
            break;
        case 'A': {
            // i already points past the letter; p goes back to it so that the whole marker can be
            // compared.
            const qsizetype p = i - 1;
            const bool pm = FParts.Hour >= 12;
            if (StartsWithCI(f, p, "am/pm")) {
                // The text is copied from the pattern itself and so keeps its case: AM/PM gives PM
                // in the afternoon, am/pm gives pm.
                Result += f.mid(pm ? p + 3 : p, 2);
                i = p + 5;
                twelveHour = true;
            } else if (StartsWithCI(f, p, "a/p")) {
                Result += f.mid(pm ? p + 2 : p, 1);
                i = p + 3;
                twelveHour = true;
            } else if (StartsWithCI(f, p, "ampm")) {
                Result += pm ? FS.TimePMString : FS.TimeAMString;
                i = p + 4;
                twelveHour = true;
            } else if (StartsWithCI(f, p, "aaaa")) {
                // Four letters must be tested before three, since aaa would also match the start
                // of aaaa.
                DayName(FS.LongDayNames);
                i = p + 4;
            } else if (StartsWithCI(f, p, "aaa")) {
                DayName(FS.ShortDayNames);
                i = p + 3;
            } else {
                Result += starter;
            }
            break;
        }
        case 'C':
            count();
            Append(FS.ShortDateFormat);
            // A value at exactly midnight shows the date alone.
            if (FParts.Hour || FParts.Min || FParts.Sec || FParts.MSec) {
                Result += ' ';
                Append(FS.LongTimeFormat);
            }
            break;
        case '/':
            if (!FS.DateSeparator.isNull()) Result += FS.DateSeparator;
            break;
        case ':':
            if (!FS.TimeSeparator.isNull()) Result += FS.TimeSeparator;
            break;
        case '\'': case '"': {
            // Only the same kind of quote closes the literal, so the other kind can appear inside
            // it. Without a closing quote the literal runs to the end of the pattern.
            qsizetype close = f.indexOf(starter, i);
            if (close < 0) close = n;
            Result += QStringView(f).mid(i, close - i);
            i = close < n ? close + 1 : n;
            break;
        }
        default:
            // Letters without a meaning of their own are also copied, in the case they were
            // written in.
            Result += starter;
        }
    }
    --FLevel;
}

} // namespace

QString FormatDateTime(const QString& Format, TDateTime Value, const TFormatSettings& Settings) {
    TDateFormatter f(Value, Settings);
    f.Append(Format.isEmpty() ? QStringLiteral("c") : Format);
    return f.Result;
}

QString FormatDateTime(const QString& Format, TDateTime Value) {
    return FormatDateTime(Format, Value, FormatSettings());
}

} // namespace rtl
