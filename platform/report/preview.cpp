/*
 * Shows the pages of a prepared report in a dialog, one at a time, with a toolbar to print, save,
 * zoom, search and move between pages. The page index, the zoom and the last text found are the
 * shared state: the toolbar and keys change them, values are clamped, and Refresh then redraws the
 * page and brings the toolbar into line. The caller's options decide which toolbar groups exist,
 * so Refresh tests a group's widgets before touching them. Printing and PDF output work from the
 * prepared pages, not from the image on screen.
 */
#include "report/preview.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace report {

namespace {

// Must stay in ascending order: ZoomIn takes the first step above the current zoom and ZoomOut the
// first one below it, searching from the end.
constexpr int kZooms[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};
constexpr double kScreenDpi = 96;

} // namespace

// The dialog shares ownership of the pages, so they stay alive while it is open even if the caller
// lets go of its pointer.
TPreviewForm::TPreviewForm(std::shared_ptr<const TPreparedPages> Pages, const TPreviewOptions& Options,
                           const QString& Title, QWidget* Parent)
    : QDialog(Parent), FPages(std::move(Pages)), FTitle(Title) {
    setObjectName(QStringLiteral("FrmVistaPrevia"));
    // Closing deletes the dialog, so it has to be created with new, and a pointer to it is dead
    // once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vista previa - %1").arg(Title));
    // With a parent only that window and its ancestors are blocked; without one, the whole
    // application.
    setWindowModality(Parent ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(920, 760);
    // A monitor smaller than that (a netbook's 600 lines): the preview fills it, maximised.
    if (const QScreen* s = Parent ? Parent->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = s->availableGeometry().size();
        if (room.width() < width() || room.height() < height()) {
            resize(size().boundedTo(room));
            setWindowState(windowState() | Qt::WindowMaximized);
        }
    }

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("BarVistaPrevia"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Print, save and close show their words; the rest show their icons, with the words as
    // tips, so the bar fits the window.
    auto add = [&](const char* name, const QString& text, QStyle::StandardPixmap icon, auto slot) {
        QAction* a = bar->addAction(style()->standardIcon(icon), text);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(text);
        connect(a, &QAction::triggered, this, slot);
        // Copied to a QByteArray so that the comparisons below look at the characters; on the bare
        // char pointers they would compare addresses.
        const QByteArray n(name);
        if (n != "ActImprimir" && n != "ActGuardarPdf" && n != "ActCerrar")
            if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a))) b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return a;
    };
    const TPreviewButtons b = Options.Buttons;
    if (b & pbPrint) add("ActImprimir", QStringLiteral("Imprimir"), QStyle::SP_DialogApplyButton, [this] { PrintReport(); })
                         ->setShortcut(QKeySequence::Print);
    // Any one of the three save and export options brings up the same single PDF button.
    if (b & (pbSave | pbExport | pbExportQuick))
        add("ActGuardarPdf", QStringLiteral("Guardar PDF"), QStyle::SP_DialogSaveButton, [this] { SaveReport(); })
            ->setShortcut(QKeySequence::Save);
    if (b & pbZoom) {
        bar->addSeparator();
        add("ActAlejar", QStringLiteral("Alejar"), QStyle::SP_ArrowDown, [this] { ZoomOut(); })
            ->setShortcut(QKeySequence::ZoomOut);
        FZoomBox = new QComboBox(bar);
        FZoomBox->setObjectName(QStringLiteral("CmbZoom"));
        // The number travels as item data, so neither the handler below nor the lookup in Refresh
        // has to parse the label.
        for (int z : kZooms) FZoomBox->addItem(QStringLiteral("%1 %").arg(z), z);
        bar->addWidget(FZoomBox);
        // The activated signal comes only from a choice by the user, so Refresh can set the
        // current index without calling SetZoom again.
        connect(FZoomBox, &QComboBox::activated, this, [this](int i) { SetZoom(FZoomBox->itemData(i).toInt()); });
        add("ActAcercar", QStringLiteral("Acercar"), QStyle::SP_ArrowUp, [this] { ZoomIn(); })
            ->setShortcut(QKeySequence::ZoomIn);
    }
    if (b & pbFind) {
        bar->addSeparator();
        FFind = new QLineEdit(bar);
        FFind->setObjectName(QStringLiteral("EdtBuscar"));
        FFind->setPlaceholderText(QStringLiteral("Buscar"));
        FFind->setClearButtonEnabled(true);
        FFind->setFixedWidth(140);
        bar->addWidget(FFind);
        auto buscar = [this] {
            if (!FFind->text().isEmpty() && !FindNext(FFind->text()))
                QMessageBox::information(this, windowTitle(),
                                         QStringLiteral("No se encontró \"%1\" en el reporte").arg(FFind->text()));
        };
        connect(FFind, &QLineEdit::returnPressed, this, buscar);
        add("ActBuscar", QStringLiteral("Buscar siguiente"), QStyle::SP_FileDialogContentsView, buscar)
            ->setShortcut(QKeySequence::FindNext);
    }
    if (b & pbNavigator) {
        bar->addSeparator();
        // The four navigation buttons must be created together: Refresh tests only FFirst before
        // it uses them all.
        FFirst = add("ActPrimera", QStringLiteral("Primera"), QStyle::SP_MediaSkipBackward, [this] { FirstPage(); });
        FPrior = add("ActAnterior", QStringLiteral("Anterior"), QStyle::SP_MediaSeekBackward, [this] { PriorPage(); });
        FPageEdit = new QLineEdit(bar);
        FPageEdit->setObjectName(QStringLiteral("EdtPagina"));
        FPageEdit->setFixedWidth(48);
        FPageEdit->setAlignment(Qt::AlignRight);
        FPageEdit->setValidator(new QIntValidator(1, std::max(1, PageCount()), FPageEdit));
        bar->addWidget(FPageEdit);
        // The box counts from 1 and FPage from 0: a typed 5 goes to index 4.
        connect(FPageEdit, &QLineEdit::editingFinished, this,
                [this] { SetCurrentPage(FPageEdit->text().toInt() - 1); });
        FPageCount = new QLabel(bar);
        FPageCount->setObjectName(QStringLiteral("LblPaginas"));
        bar->addWidget(FPageCount);
        FNext = add("ActSiguiente", QStringLiteral("Siguiente"), QStyle::SP_MediaSeekForward, [this] { NextPage(); });
        FLast = add("ActUltima", QStringLiteral("Última"), QStyle::SP_MediaSkipForward, [this] { LastPage(); });
    }
    bar->addSeparator();
    add("ActCerrar", QStringLiteral("Cerrar"), QStyle::SP_DialogCloseButton, [this] { close(); });

    FCanvas = new QLabel;
    FCanvas->setObjectName(QStringLiteral("ImgPagina"));
    FCanvas->setAlignment(Qt::AlignCenter);
    FScroll = new QScrollArea(this);
    FScroll->setObjectName(QStringLiteral("ScbPagina"));
    FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FScroll->setBackgroundRole(QPalette::Dark);
    FScroll->setWidget(FCanvas);
    // The canvas keeps its own size instead of following the viewport, which is why Refresh calls
    // adjustSize after each change; a page larger than the view gets scroll bars.
    FScroll->setWidgetResizable(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(FScroll, 1);

    FZoom = std::clamp(Options.Zoom, 10, 400);
    // Has to come last, since it writes to the canvas and to the toolbar widgets made above.
    Refresh();
}

void TPreviewForm::SetCurrentPage(int Index) {
    // The inner max keeps the upper bound at 0 when there are no pages, as std::clamp needs bounds
    // in order. With 5 pages, index 9 becomes 4 and -1 becomes 0.
    FPage = std::clamp(Index, 0, std::max(0, PageCount() - 1));
    Refresh();
}

void TPreviewForm::SetZoom(int Percent) {
    FZoom = std::clamp(Percent, 10, 400);
    Refresh();
}

// From a zoom outside the list it goes to the next step up, 110 to 125; at 400 nothing happens.
void TPreviewForm::ZoomIn() {
    for (int z : kZooms)
        if (z > FZoom) return SetZoom(z);
}

void TPreviewForm::ZoomOut() {
    for (auto it = std::rbegin(kZooms); it != std::rend(kZooms); ++it)
        if (*it < FZoom) return SetZoom(*it);
}

QImage TPreviewForm::PageImage() const {
    if (FPages->empty()) return {};
    const double ratio = devicePixelRatioF();
    const TPreparedPage& page = (*FPages)[size_t(FPage)];
    // Rendered in device pixels to stay sharp on dense screens: at 150 % with a ratio of 2 this is
    // 96 * 1.5 * 2 = 288 dpi.
    const double dpi = kScreenDpi * FZoom / 100.0 * ratio;
    QImage img = RenderPreparedPage(page, dpi);
    if (FFoundPage == FPage && FFoundItem >= 0) {
        // The text found, marked over the page.
        QPainter p(&img);
        // Item rectangles are in layout dots; this scale turns them into pixels of the image.
        p.scale(dpi / kDotsPerInch, dpi / kDotsPerInch);
        p.fillRect(page.Items[size_t(FFoundItem)].Rect, QColor(255, 200, 0, 90));
    }
    // Set only after the mark is painted: a painter opened on an image that already has a ratio
    // would scale by it a second time.
    img.setDevicePixelRatio(ratio);
    return img;
}

bool TPreviewForm::FindNext(const QString& Text) {
    const int n = PageCount();
    if (n == 0 || Text.isEmpty()) return false;
    // From just after the last text found when it is on the page shown, else from the page's start.
    int page = FPage, item = FFoundPage == FPage ? FFoundItem + 1 : 0;
    // Runs n + 1 times so the starting page is visited twice, the second time from its first item.
    // With 3 pages and a start at page 1, item 5, it goes through 1 (from item 5), 2, 0 and 1
    // again, so a sole match is found again on each call.
    for (int step = 0; step <= n; ++step) {
        const TPreparedPage& p = (*FPages)[size_t(page)];
        for (; item < int(p.Items.size()); ++item) {
            const TPageItem& it = p.Items[size_t(item)];
            if (it.Kind == TPageItem::Text && it.Block->Text().contains(Text, Qt::CaseInsensitive)) {
                // Recorded before SetCurrentPage, whose redraw paints the mark from these two
                // fields.
                FFoundPage = page;
                FFoundItem = item;
                SetCurrentPage(page);
                return true;
            }
        }
        page = (page + 1) % n;
        item = 0;
    }
    // No page has index -1, so the redraw drops the old mark and the next search begins at the
    // first item of the page shown.
    FFoundPage = FFoundItem = -1;
    Refresh();
    return false;
}

void TPreviewForm::Refresh() {
    const int n = PageCount();
    if (n == 0) {
        FCanvas->setText(QStringLiteral("El reporte no tiene páginas"));
        FCanvas->adjustSize();
    } else {
        FCanvas->setPixmap(QPixmap::fromImage(PageImage()));
        FCanvas->adjustSize();
    }
    if (FPageEdit) FPageEdit->setText(QString::number(n == 0 ? 0 : FPage + 1));
    if (FPageCount) FPageCount->setText(QStringLiteral(" de %1 ").arg(n));
    if (FFirst) {
        FFirst->setEnabled(FPage > 0);
        FPrior->setEnabled(FPage > 0);
        FNext->setEnabled(FPage + 1 < n);
        FLast->setEnabled(FPage + 1 < n);
    }
    if (FZoomBox) {
        const int i = FZoomBox->findData(FZoom);
        if (i >= 0) FZoomBox->setCurrentIndex(i);
        else FZoomBox->setEditText(QStringLiteral("%1 %").arg(FZoom));
    }
}

void TPreviewForm::PrintReport() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(FTitle);
    QPrintDialog dlg(&printer, this);
    dlg.setWindowTitle(QStringLiteral("Imprimir %1").arg(FTitle));
    dlg.setMinMax(1, std::max(1, PageCount()));
    dlg.setOption(QAbstractPrintDialog::PrintPageRange);
    // Once accepted, the printer object carries the user's choices on to PrintPages.
    if (dlg.exec() != QDialog::Accepted) return;
    try {
        PrintPages(*FPages, printer);
    } catch (const EReportError& e) {
        QMessageBox::critical(this, windowTitle(), e.Message());
    }
}

// Both remembered and standard folders are checked on disk, as either may be gone; the home folder
// is the last resort.
QString TPreviewForm::CarpetaPdf() {
    // The folder of the last PDF saved in this session, else the user's documents folder.
    if (!FUltimaCarpetaPdf.isEmpty() && QDir(FUltimaCarpetaPdf).exists()) return FUltimaCarpetaPdf;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(docs).exists() ? docs : QDir::homePath();
}

void TPreviewForm::SaveReport() {
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Guardar como PDF"),
                                                QDir(CarpetaPdf()).filePath(FTitle + QStringLiteral(".pdf")),
                                                QStringLiteral("Documentos PDF (*.pdf)"));
    if (name.isEmpty()) return;
    // Remembered before writing, so the folder is offered again even if the save fails; a
    // cancelled dialog has already returned and leaves it unchanged.
    FUltimaCarpetaPdf = QFileInfo(name).absolutePath();
    if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) name += QStringLiteral(".pdf");
    try {
        SaveToPdf(name);
    } catch (const EReportError& e) {
        QMessageBox::critical(this, windowTitle(), e.Message());
    }
}

// Catches nothing, so a failure reaches the caller; SaveReport is the one that turns an
// EReportError into a message box.
void TPreviewForm::SaveToPdf(const QString& FileName) const {
    WritePdf(*FPages, FileName, FTitle);
}

// Home and End change the page only with Ctrl. Keys not used here must go on to QDialog, which
// closes the window on Escape.
void TPreviewForm::keyPressEvent(QKeyEvent* E) {
    if (E->key() == Qt::Key_PageDown) NextPage();
    else if (E->key() == Qt::Key_PageUp) PriorPage();
    else if (E->key() == Qt::Key_Home && E->modifiers() & Qt::ControlModifier) FirstPage();
    else if (E->key() == Qt::Key_End && E->modifiers() & Qt::ControlModifier) LastPage();
    else QDialog::keyPressEvent(E);
}

} // namespace report
