/*
 * Splits a report text, in one pass from left to right, into literal runs and bracketed
 * expressions. A bracket is tried as a built-in word, then as a dataset field, then as a variable
 * name; failing all three, it rejoins the literal around it.
 */
#include "report/textexpr.h"

#include <QRegularExpression>

namespace report {

namespace {

const QRegularExpression& FieldPattern() {
    static const QRegularExpression re(QString::fromLatin1(R"re(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\.\s*"([^"]+)"\s*$)re"));
    return re;
}
const QRegularExpression& NamePattern() {
    static const QRegularExpression re(QString::fromLatin1(R"re(^\s*([A-Za-z_][A-Za-z0-9_#]*)\s*$)re"));
    return re;
}

// Merges with a preceding literal, so "a[1]b", added as "a", "[" and "1]b", ends up as one part.
void AddLiteral(std::vector<TTextPart>& parts, const QString& s) {
    if (s.isEmpty()) return;
    if (!parts.empty() && parts.back().Kind == TTextPart::Literal) parts.back().Text += s;
    else parts.push_back({TTextPart::Literal, s, {}, {}});
}

} // namespace

std::vector<TTextPart> ParseTextExpression(const QString& Text) {
    std::vector<TTextPart> parts;
    qsizetype pos = 0;
    while (pos < Text.size()) {
        const qsizetype open = Text.indexOf(u'[', pos);
        const qsizetype close = open < 0 ? -1 : Text.indexOf(u']', open);
        if (open < 0 || close < 0) {
            AddLiteral(parts, Text.mid(pos));
            break;
        }
        AddLiteral(parts, Text.mid(pos, open - pos));
        const QString inner = Text.mid(open + 1, close - open - 1);
        const QString up = inner.trimmed().toUpper();
        TTextPart p;
        // Built-ins go before the name pattern, which allows '#' and would take PAGE# for a
        // variable.
        if (up == u"PAGE#") p.Kind = TTextPart::Page;
        else if (up == u"LINE#") p.Kind = TTextPart::Line;
        else if (up == u"DATE") p.Kind = TTextPart::Date;
        else if (up == u"TIME") p.Kind = TTextPart::Time;
        else if (const auto m = FieldPattern().match(inner); m.hasMatch()) {
            p.Kind = TTextPart::Field;
            p.DataSet = m.captured(1);
            p.Name = m.captured(2);
        } else if (const auto n = NamePattern().match(inner); n.hasMatch()) {
            p.Kind = TTextPart::Variable;
            p.Name = n.captured(1);
        } else {
            // Not an expression: the bracket is printed as it stands.
            AddLiteral(parts, QStringLiteral("["));
            // Resumes just after '[', not after ']', so "[[DATE]" still yields a literal "[" and
            // the date.
            pos = open + 1;
            continue;
        }
        parts.push_back(std::move(p));
        pos = close + 1;
    }
    return parts;
}

} // namespace report
