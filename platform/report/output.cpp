// The outputs of prepared pages: PDF files, images and printers.
#include "report/report.h"

#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace report {

namespace {

// Fuzzy matching turns a size within a small tolerance of a standard paper into that paper, so
// rounding in the dots does not produce a custom size.
QPageSize PageSizeOf(const TPreparedPage& p) {
    return QPageSize(QSizeF(p.Width / kDotsPerMm, p.Height / kDotsPerMm), QPageSize::Millimeter, QString(),
                     QPageSize::FuzzyMatch);
}

} // namespace

void WritePdf(const TPreparedPages& Pages, const QString& FileName, const QString& Title) {
    {
        // QPdfWriter reports no failure of its own: the file is checked first.
        QFile probe(FileName);
        // Opening for writing creates or empties the file, so its earlier content is gone even if
        // a later step throws. The scope closes the probe before the writer opens the same path.
        if (!probe.open(QIODevice::WriteOnly))
            throw EReportError(QStringLiteral("No se puede crear el archivo \"%1\": %2").arg(FileName, probe.errorString()));
    }
    QPdfWriter pdf(FileName);
    // The writer works at the layout's resolution, so pages are painted in dots without the
    // scaling that PrintPages needs.
    pdf.setResolution(int(kDotsPerInch));
    pdf.setTitle(Title);
    pdf.setCreator(QStringLiteral("Varnek"));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    if (!Pages.empty()) pdf.setPageSize(PageSizeOf(Pages.front()));
    QPainter p;
    if (!p.begin(&pdf)) throw EReportError(QStringLiteral("No se puede escribir el archivo \"%1\"").arg(FileName));
    for (size_t i = 0; i < Pages.size(); ++i) {
        if (i > 0) {
            // A size change applies from the next page started, so it must come before newPage;
            // the first page's size is set before begin.
            pdf.setPageSize(PageSizeOf(Pages[i]));
            pdf.newPage();
        }
        PaintPage(p, Pages[i]);
    }
    if (!p.end()) throw EReportError(QStringLiteral("No se puede escribir el archivo \"%1\"").arg(FileName));
}

QImage RenderPreparedPage(const TPreparedPage& Page, double Dpi) {
    const double scale = Dpi / kDotsPerInch;
    QImage img(QSize(int(Page.Width * scale + 0.5), int(Page.Height * scale + 0.5)), QImage::Format_RGB32);
    // Dots per metre, rounded: 96 dpi gives 96 / 0.0254 + 0.5, stored as 3780.
    const int dpm = int(Dpi / 0.0254 + 0.5);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    // A new QImage holds uninitialised pixels, so the background must be filled before painting.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.scale(scale, scale);
    PaintPage(p, Page);
    return img;
}

void PrintPages(const TPreparedPages& Pages, QPrinter& Printer) {
    if (Pages.empty()) return;
    // Puts the origin at the paper's corner, as the layout expects, instead of at the printable
    // area's.
    Printer.setFullPage(true);
    Printer.setPageSize(PageSizeOf(Pages.front()));
    int from = Printer.fromPage(), to = Printer.toPage();
    // Page numbers count from 1, and 0 means no range was set. With 5 pages, 0 to 0 prints 1 to 5,
    // and 2 to 9 prints 2 to 5.
    if (from <= 0) from = 1;
    if (to <= 0 || to > int(Pages.size())) to = int(Pages.size());
    QPainter p;
    if (!p.begin(&Printer)) throw EReportError(QStringLiteral("No se puede imprimir en \"%1\"").arg(Printer.printerName()));
    const double scale = Printer.resolution() / kDotsPerInch;
    p.scale(scale, scale);
    for (int i = from; i <= to; ++i) {
        if (i > from) Printer.newPage();
        PaintPage(p, Pages[size_t(i - 1)]);
    }
    p.end();
}

} // namespace report
