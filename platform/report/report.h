#pragma once
// Band reports: a report component reads its template file, takes its data from report
// datasets (datasets under the names the template uses) and its variables from a value
// callback, prepares its pages and shows them in a preview, prints them or writes a PDF.
#include "db/component.h"
#include "db/dataset.h"
#include "report/pages.h"
#include "report/template.h"
#include "rtl/variant.h"

#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace report {

class TPreviewForm;

/// A dataset as a report sees it: the name the template refers to it by, the dataset (which
/// may be bound at run time) and the field names the template may use.
class TReportDataSet : public db::TComponent {
    Q_OBJECT
public:
    explicit TReportDataSet(QObject* AOwner = nullptr, const QString& AName = QString())
        : db::TComponent(AOwner, AName) {}

    QString UserName;
    QPointer<db::TDataSet> DataSet;
    /// Field names the template may use; empty: every field of the dataset.
    QStringList FieldAliases;
};

/// Buttons of the report preview, combined as flags.
enum TPreviewButton : unsigned {
    pbPrint = 1u << 0,
    pbLoad = 1u << 1,
    pbSave = 1u << 2,
    pbExport = 1u << 3,
    pbZoom = 1u << 4,
    pbFind = 1u << 5,
    pbOutline = 1u << 6,
    pbPageSetup = 1u << 7,
    pbTools = 1u << 8,
    pbEdit = 1u << 9,
    pbNavigator = 1u << 10,
    pbExportQuick = 1u << 11,
};
using TPreviewButtons = unsigned;
/// The full button set.
constexpr TPreviewButtons pbAllButtons = (1u << 12) - 1;

/// How the preview shows.
struct TPreviewOptions {
    TPreviewButtons Buttons = pbAllButtons;
    /// Zoom in percent.
    int Zoom = 100;
};

/// A category of report variables: its caption and its variables' names.
struct TReportVariableCategory {
    QString Category;
    QStringList Names;
};

class TReport : public db::TComponent {
    Q_OBJECT
public:
    explicit TReport(QObject* AOwner = nullptr, const QString& AName = QString());
    ~TReport() override;

    /// Resolves a report variable by name while the report is prepared; Value starts null.
    std::function<void(const QString& VarName, rtl::Variant& Value)> OnGetValue;
    /// The report datasets the template uses.
    QList<QPointer<TReportDataSet>> DataSets;
    /// The report variables by category, in order (the template's, once it is loaded).
    QList<TReportVariableCategory> Variables;
    TPreviewOptions PreviewOptions;
    /// Prints on the system's default printer.
    bool PrintToDefault = true;
    /// Script lines; this engine runs no scripts, so a report keeps this empty.
    QStringList ScriptText;

    /// The variable names of a category; empty when there is no such category.
    QStringList VariableNames(const QString& Category) const;

    /// Reads the template file (a resource path ":/..." too) and takes its variables.
    void LoadFromFile(const QString& FileName);
    /// Takes a template read elsewhere, with its variables.
    void SetTemplate(TReportTemplate Template);
    const TReportTemplate& Template() const { return FTemplate; }
    bool HasTemplate() const { return FHasTemplate; }

    /// Prepares the pages from the datasets as they are now. Earlier pages are discarded
    /// unless ClearLastReport is false, when the new pages follow them.
    void PrepareReport(bool ClearLastReport = true);
    int PageCount() const { return FPages ? int(FPages->size()) : 0; }
    /// The prepared pages (shared with an open preview).
    std::shared_ptr<const TPreparedPages> PreparedPages() const { return FPages; }

    /// Writes the prepared pages as a PDF file; EReportError when it cannot be written.
    void ExportToPdf(const QString& FileName) const;
    /// One prepared page as an image at this resolution, white background.
    QImage RenderPage(int Index, double Dpi) const;
    /// Prints the prepared pages (the printer's page range, copies and resolution apply).
    void Print(QPrinter& Printer) const;

    /// Prepares afresh and shows the preview, modal to the window of ModalTo (the active
    /// window when null). Returns at once; the preview closes when the report is freed.
    void ShowReport(QWidget* ModalTo = nullptr);
    /// Shows the pages already prepared.
    void ShowPreparedReport(QWidget* ModalTo = nullptr);
    /// The open preview, or null.
    TPreviewForm* Preview() const;

private:
    TReportTemplate FTemplate;
    bool FHasTemplate = false;
    std::shared_ptr<TPreparedPages> FPages;
    QPointer<TPreviewForm> FPreview;
};

/// Writes pages as a PDF file (Letter or the pages' own size).
void WritePdf(const TPreparedPages& Pages, const QString& FileName, const QString& Title);
/// Paints a page on an image at this resolution.
QImage RenderPreparedPage(const TPreparedPage& Page, double Dpi);
/// Prints pages on a printer.
void PrintPages(const TPreparedPages& Pages, QPrinter& Printer);

} // namespace report
