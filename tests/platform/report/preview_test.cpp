// The preview window offscreen: its pages, buttons, zoom, saving and closing with its report.
#include "report/preview.h"
#include "reportfixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QWidget>

namespace {

// Adds a loaded template and 150 rows to the shared report. At 6 mm for the data band and 5 mm for
// its child, the rows need about 1650 mm, so the report runs to well over the three pages the
// navigation test asks for.
class Preview : public ReportFixture {
protected:
    // The base SetUp has to run first, because Fila appends to the dataset that it creates. Cargar
    // also leaves plantilla.json in Dir, which the last test loads again.
    void SetUp() override {
        ReportFixture::SetUp();
        Cargar(PlantillaBasica());
        for (int i = 1; i <= 150; ++i) Fila(QString::number(i), QStringLiteral("Fila %1").arg(i));
    }
    // Looks the action up by object name and gives null when the form has none, which is how the
    // tests tell that a button is not offered.
    QAction* Boton(report::TPreviewForm* f, const char* name) {
        return f->findChild<QAction*>(QLatin1String(name));
    }
};

} // namespace

TEST_F(Preview, ButtonsMoveThroughThePagesAndZoom) {
    QWidget pantalla;
    pantalla.show();
    R.ShowReport(&pantalla);
    report::TPreviewForm* f = R.Preview();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowModality(), Qt::WindowModal);
    EXPECT_EQ(f->parentWidget(), &pantalla);
    EXPECT_EQ(f->windowTitle(), "Vista previa - Filas de prueba");
    const int n = f->PageCount();
    // With at least three pages, the second page is not the last, so next and last lead to
    // different places.
    ASSERT_GE(n, 3);
    auto* pagina = f->findChild<QLineEdit*>(QStringLiteral("EdtPagina"));
    auto* total = f->findChild<QLabel*>(QStringLiteral("LblPaginas"));
    EXPECT_EQ(pagina->text(), "1");
    EXPECT_EQ(total->text(), QStringLiteral(" de %1 ").arg(n));
    EXPECT_FALSE(Boton(f, "ActAnterior")->isEnabled());
    Boton(f, "ActSiguiente")->trigger();
    // CurrentPage counts from 0 while the edit box counts from 1.
    EXPECT_EQ(f->CurrentPage(), 1);
    EXPECT_EQ(pagina->text(), "2");
    Boton(f, "ActUltima")->trigger();
    EXPECT_EQ(f->CurrentPage(), n - 1);
    EXPECT_FALSE(Boton(f, "ActSiguiente")->isEnabled());
    Boton(f, "ActPrimera")->trigger();
    EXPECT_EQ(f->CurrentPage(), 0);
    pagina->setText(QString::number(n));
    // Setting the text from code does not emit editingFinished, so the test emits it as Enter
    // would.
    emit pagina->editingFinished();
    EXPECT_EQ(f->CurrentPage(), n - 1);

    const int ancho = f->PageImage().width();
    Boton(f, "ActAcercar")->trigger();
    EXPECT_EQ(f->Zoom(), 125);
    EXPECT_GT(f->PageImage().width(), ancho);
    Boton(f, "ActAlejar")->trigger();
    Boton(f, "ActAlejar")->trigger();
    // One step in gave 125 and two steps out give 75, so each step is 25 points.
    EXPECT_EQ(f->Zoom(), 75);
    // Find goes to the page of the next text holding the words, round to the first page.
    EXPECT_TRUE(f->FindNext(QStringLiteral("fila 150")));
    EXPECT_EQ(f->CurrentPage(), n - 1);
    // The search starts from the last page here, so reaching page 0 shows that it wraps, and the
    // capitals show that case is ignored.
    EXPECT_TRUE(f->FindNext(QStringLiteral("FILA 1")));
    EXPECT_EQ(f->CurrentPage(), 0);
    const QImage marcada = f->PageImage();
    EXPECT_TRUE(f->FindNext(QStringLiteral("fila 1")));  // "Fila 10" on the same page
    EXPECT_EQ(f->CurrentPage(), 0);
    // The page stays the same, so only the changed image shows that the mark moved to another row.
    EXPECT_NE(f->PageImage(), marcada);
    EXPECT_FALSE(f->FindNext(QStringLiteral("no está")));
    // Only what the preview does is offered.
    for (const char* b : {"ActImprimir", "ActGuardarPdf", "ActBuscar", "ActCerrar"}) EXPECT_NE(Boton(f, b), nullptr) << b;
    Boton(f, "ActCerrar")->trigger();
    QApplication::processEvents();
    // processEvents alone does not deliver deferred deletions here; they must be sent explicitly
    // before the report can be seen without its form.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(R.Preview(), nullptr);
}

TEST_F(Preview, SavesThePagesItShowsAndPrintsThem) {
    R.ShowReport();
    report::TPreviewForm* f = R.Preview();
    ASSERT_NE(f, nullptr);
    const QString pdf = Dir.filePath(QStringLiteral("vista.pdf"));
    f->SaveToPdf(pdf);
    EXPECT_EQ(pdftools::Pages(pdf), R.PageCount());
    // Printing goes through the printer's page range: here pages 2 to 3 to a PDF printer.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString impreso = Dir.filePath(QStringLiteral("impreso.pdf"));
    printer.setOutputFileName(impreso);
    // The range is one-based and inclusive, so 2 to 3 gives two pages, and the first page of the
    // output still carries its report number, 2.
    printer.setFromTo(2, 3);
    R.Print(printer);
    EXPECT_EQ(pdftools::Pages(impreso), 2);
    EXPECT_TRUE(pdftools::Text(impreso, 1, 1).contains(QStringLiteral("Página: 2")));
}

TEST_F(Preview, ClosesWhenItsReportIsFreedAndShowsOnlyTheButtonsAsked) {
    // This report lives on the heap so that it can be deleted while its preview is open. It
    // borrows the fixture's datasets.
    auto* r = new report::TReport;
    r->LoadFromFile(Dir.filePath(QStringLiteral("plantilla.json")));
    r->DataSets = R.DataSets;
    r->PreviewOptions.Buttons = report::pbNavigator;
    r->ShowReport();
    QPointer<report::TPreviewForm> f = r->Preview();
    ASSERT_TRUE(f);
    EXPECT_EQ(Boton(f, "ActImprimir"), nullptr);
    EXPECT_EQ(Boton(f, "ActGuardarPdf"), nullptr);
    EXPECT_NE(Boton(f, "ActSiguiente"), nullptr);
    delete r;
    // The QPointer clears itself when the form is destroyed. No events run in between, so deleting
    // the report must destroy the form at once.
    EXPECT_TRUE(f.isNull());
}
