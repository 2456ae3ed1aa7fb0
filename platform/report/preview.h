#pragma once
// The report preview: one page at a time at a chosen zoom, with buttons to move between the
// pages, print through the print dialog and save the report as a PDF file. It shows the
// buttons the report's options ask for among those it has (print, save/export, zoom,
// find, navigator), and is modal to the window it is opened over.
#include "report/pages.h"
#include "report/report.h"

#include <QDialog>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;

namespace report {

class TPreviewForm : public QDialog {
    Q_OBJECT
public:
    TPreviewForm(std::shared_ptr<const TPreparedPages> Pages, const TPreviewOptions& Options,
                 const QString& Title, QWidget* Parent = nullptr);

    int PageCount() const { return int(FPages->size()); }
    /// 0-based index of the page shown.
    int CurrentPage() const { return FPage; }
    void SetCurrentPage(int Index);
    void FirstPage() { SetCurrentPage(0); }
    void PriorPage() { SetCurrentPage(FPage - 1); }
    void NextPage() { SetCurrentPage(FPage + 1); }
    void LastPage() { SetCurrentPage(PageCount() - 1); }
    /// Zoom in percent (10 to 400).
    int Zoom() const { return FZoom; }
    void SetZoom(int Percent);
    void ZoomIn();
    void ZoomOut();

    /// Opens the print dialog and prints the chosen pages.
    void PrintReport();
    /// Asks for a file name and saves the report as PDF. The dialog opens in CarpetaPdf.
    void SaveReport();
    /// Where "Guardar PDF" opens: the folder of the last PDF saved, else the documents folder.
    static QString CarpetaPdf();
    /// Saves as PDF without asking; EReportError when the file cannot be written.
    void SaveToPdf(const QString& FileName) const;

    /// Finds the next text holding Text (letter case ignored) after the last one found, from
    /// the page shown on, going round to the first page; shows its page with the text marked.
    /// False when no page has it.
    bool FindNext(const QString& Text);

    /// The image of the page shown (at the zoom).
    QImage PageImage() const;

protected:
    void keyPressEvent(QKeyEvent* E) override;

private:
    void Refresh();
    static inline QString FUltimaCarpetaPdf;  // for the session's later saves
    std::shared_ptr<const TPreparedPages> FPages;
    QString FTitle;
    int FPage = 0;
    int FZoom = 100;
    QScrollArea* FScroll = nullptr;
    QLabel* FCanvas = nullptr;
    QLineEdit* FPageEdit = nullptr;
    QLabel* FPageCount = nullptr;
    QComboBox* FZoomBox = nullptr;
    QAction *FFirst = nullptr, *FPrior = nullptr, *FNext = nullptr, *FLast = nullptr;
    QLineEdit* FFind = nullptr;
    int FFoundPage = -1, FFoundItem = -1;  // the text found last
};

} // namespace report
