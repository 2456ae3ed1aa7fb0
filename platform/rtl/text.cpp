/*
 * Trims, changes case, replaces and compares text, returning new strings and leaving the arguments
 * as they were. The ASCII routines work on single UTF-16 units and so keep the length, while the
 * Ansi pair leaves the mapping to Qt. SameText builds on CompareText.
 */
#include "text.h"

namespace rtl {

namespace {
bool IsBlank(QChar c) { return c.unicode() <= 0x20; }
} // namespace

QString Trim(const QString& S) {
    qsizetype b = 0, e = S.size();
    while (b < e && IsBlank(S[b])) ++b;
    while (e > b && IsBlank(S[e - 1])) --e;
    return S.mid(b, e - b);
}

QString TrimLeft(const QString& S) {
    qsizetype b = 0;
    while (b < S.size() && IsBlank(S[b])) ++b;
    return S.mid(b);
}

QString TrimRight(const QString& S) {
    qsizetype e = S.size();
    while (e > 0 && IsBlank(S[e - 1])) --e;
    return S.left(e);
}

QString UpperCase(const QString& S) {
    QString r = S;
    for (QChar& c : r)
        if (c >= 'a' && c <= 'z') c = QChar(c.unicode() - 32);
    return r;
}

QString LowerCase(const QString& S) {
    QString r = S;
    for (QChar& c : r)
        if (c >= 'A' && c <= 'Z') c = QChar(c.unicode() + 32);
    return r;
}

QString AnsiUpperCase(const QString& S) { return S.toUpper(); }
QString AnsiLowerCase(const QString& S) { return S.toLower(); }

// The search resumes after the match in S, so inserted text is not searched again. An empty From
// is returned early because it would match without ever advancing.
QString StringReplaceAllIgnoreCase(const QString& S, const QString& From, const QString& To) {
    if (From.isEmpty()) return S;
    QString r;
    qsizetype pos = 0;
    for (;;) {
        qsizetype i = S.indexOf(From, pos, Qt::CaseInsensitive);
        if (i < 0) break;
        r += QStringView(S).mid(pos, i - pos);
        r += To;
        pos = i + From.size();
    }
    r += QStringView(S).mid(pos);
    return r;
}

// Both sides are folded to capitals, so '_' sorts after the letters. When one text begins the
// other, the shorter sorts first.
int CompareText(const QString& A, const QString& B) {
    qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t a = A[i].unicode(), b = B[i].unicode();
        if (a >= 'a' && a <= 'z') a -= 32;
        if (b >= 'a' && b <= 'z') b -= 32;
        if (a != b) return int(a) - int(b);
    }
    return int(A.size() - B.size());
}

bool SameText(const QString& A, const QString& B) {
    return A.size() == B.size() && CompareText(A, B) == 0;
}

} // namespace rtl
