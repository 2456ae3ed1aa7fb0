#pragma once
// Reading back what a report wrote: the poppler tools give a PDF's text, page count and the
// fonts of its text runs.
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace pdftools {

inline QString Run(const QString& Program, const QStringList& Args) {
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QStringLiteral("<%1 falló>").arg(Program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// The text of pages [First, Last] (all when 0), line by line as laid out on the page.
inline QString Text(const QString& Pdf, int First = 0, int Last = 0) {
    QStringList a{QStringLiteral("-layout")};
    if (First > 0) a << QStringLiteral("-f") << QString::number(First);
    if (Last > 0) a << QStringLiteral("-l") << QString::number(Last);
    a << Pdf << QStringLiteral("-");
    return Run(QStringLiteral("pdftotext"), a);
}

inline int Pages(const QString& Pdf) {
    const QString info = Run(QStringLiteral("pdfinfo"), {Pdf});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

/// The texts set in a bold font, in order (from pdftohtml's XML, which marks them <b>).
inline QStringList BoldRuns(const QString& Pdf) {
    const QString xml = Run(QStringLiteral("pdftohtml"), {QStringLiteral("-xml"), QStringLiteral("-stdout"),
                                                          QStringLiteral("-i"), QStringLiteral("-q"), Pdf});
    QStringList runs;
    QRegularExpression re(QStringLiteral("<b>([^<]*)</b>"));
    for (auto it = re.globalMatch(xml); it.hasNext();) runs << it.next().captured(1).trimmed();
    return runs;
}

/// Positions of the needles in the text, -1 for those missing; in order when ascending.
inline std::vector<qsizetype> Positions(const QString& Text, const QStringList& Needles) {
    std::vector<qsizetype> r;
    for (const QString& n : Needles) r.push_back(Text.indexOf(n));
    return r;
}

/// Whether the needles occur in this order; runs of blanks count as one.
inline bool InOrder(const QString& Raw, const QStringList& Needles) {
    static const QRegularExpression blanks(QStringLiteral(" {2,}"));
    const QString Text = QString(Raw).replace(blanks, QStringLiteral(" "));
    qsizetype from = 0;
    for (QString n : Needles) {
        n.replace(blanks, QStringLiteral(" "));
        const qsizetype i = Text.indexOf(n, from);
        if (i < 0) return false;
        from = i + n.size();
    }
    return true;
}

} // namespace pdftools
