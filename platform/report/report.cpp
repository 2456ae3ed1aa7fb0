/*
 * Keeps a template and the pages last prepared from it, and hands those pages to the preview, the
 * printer, the PDF writer or the image renderer. A template must be set before PrepareReport; the
 * output methods never prepare anything themselves, except ShowReport, which does so first.
 */
#include "report/report.h"

#include "report/engine.h"
#include "report/preview.h"
#include "rtl/datetime.h"

#include <QApplication>

namespace report {

TReport::TReport(QObject* AOwner, const QString& AName) : db::TComponent(AOwner, AName) {}

TReport::~TReport() {
    // The preview belongs to the report: it closes when the report goes away.
    delete FPreview.data();
}

QStringList TReport::VariableNames(const QString& Category) const {
    // Names are compared with letter case, and the first of two equal categories wins.
    for (const TReportVariableCategory& c : Variables)
        if (c.Category == Category) return c.Names;
    return {};
}

TPreviewForm* TReport::Preview() const { return FPreview.data(); }

void TReport::LoadFromFile(const QString& FileName) { SetTemplate(LoadTemplateFile(FileName)); }

void TReport::SetTemplate(TReportTemplate Template) {
    FTemplate = std::move(Template);
    FHasTemplate = true;
    // Replaces entries the caller may have put in Variables. Pages already prepared stay until the
    // next PrepareReport.
    Variables.clear();
    for (const TVariableCategory& c : FTemplate.Variables) Variables.append({c.Category, c.Names});
}

void TReport::PrepareReport(bool ClearLastReport) {
    if (!FHasTemplate) throw EReportError(QStringLiteral("El reporte %1 no tiene plantilla").arg(Name()));
    // The pages are built apart and replace the old ones only when complete, so a failure
    // leaves the earlier pages as they were.
    auto pages = std::make_shared<TPreparedPages>();
    // Copied, not extended in place, because an open preview shares the old list and must not see
    // it change.
    if (!ClearLastReport && FPages) *pages = *FPages;
    TEngineInput in;
    in.Template = &FTemplate;
    in.DataSets = DataSets;
    in.GetValue = OnGetValue;
    in.Printed = rtl::Now();
    // Numbering goes on after the kept pages: with 3 of them the first new page is 4.
    in.FirstPage = int(pages->size()) + 1;
    PreparePages(in, *pages);
    FPages = std::move(pages);
}

void TReport::ExportToPdf(const QString& FileName) const {
    WritePdf(FPages ? *FPages : TPreparedPages(), FileName, FTemplate.Title.isEmpty() ? Name() : FTemplate.Title);
}

QImage TReport::RenderPage(int Index, double Dpi) const {
    // Index counts from 0 but the message from 1, so a bad index 4 is reported as page 5.
    if (!FPages || Index < 0 || Index >= int(FPages->size()))
        throw EReportError(QStringLiteral("El reporte no tiene la página %1").arg(Index + 1));
    return RenderPreparedPage((*FPages)[size_t(Index)], Dpi);
}

void TReport::Print(QPrinter& Printer) const {
    PrintPages(FPages ? *FPages : TPreparedPages(), Printer);
}

void TReport::ShowReport(QWidget* ModalTo) {
    // If this throws, the preview already open is left alone.
    PrepareReport(true);
    ShowPreparedReport(ModalTo);
}

void TReport::ShowPreparedReport(QWidget* ModalTo) {
    // Closes the earlier preview before the active window is asked for, so the new one cannot take
    // it as its parent.
    delete FPreview.data();
    QWidget* owner = ModalTo ? ModalTo->window() : QApplication::activeWindow();
    // The form needs a list even when nothing was prepared, so it gets an empty one.
    FPreview = new TPreviewForm(FPages ? FPages : std::make_shared<TPreparedPages>(), PreviewOptions,
                                FTemplate.Title.isEmpty() ? Name() : FTemplate.Title, owner);
    FPreview->show();
}

} // namespace report
