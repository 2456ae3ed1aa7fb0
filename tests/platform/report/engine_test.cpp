// The band layout read back from the PDF it writes and the images it renders.
#include "reportfixture.h"

using pdftools::InOrder;

namespace {

class Engine : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        Cargar(PlantillaBasica());
        R.OnGetValue = [](const QString& n, rtl::Variant& v) {
            if (n == u"gStUsuario") v = rtl::Variant(QStringLiteral("ANALISTA"));
        };
    }
};

} // namespace

TEST_F(Engine, OneDataBandAndItsChildPerRowInOrder) {
    Compania(QStringLiteral("Compañía Demo S.A."));
    for (int i = 1; i <= 5; ++i) Fila(QString::number(i), QStringLiteral("Texto %1").arg(i));
    const QString t = pdftools::Text(Pdf());
    EXPECT_TRUE(InOrder(t, {"Compañía Demo S.A.", "Página: 1", "LISTA DE FILAS", "Texto 1", "Detalle 1", "Texto 2",
                            "Detalle 2", "Texto 3", "Detalle 3", "Texto 4", "Detalle 4", "Texto 5", "Detalle 5",
                            "Usuario: ANALISTA", "Morvalis"}))
        << t.toStdString();
    EXPECT_EQ(R.PageCount(), 1);
    // The dataset is read without moving: its current row stays where it was.
    EXPECT_TRUE(Filas.Eof() || Filas.RecNo() == 5);
}

TEST_F(Engine, PreparingAgainReplacesThePagesUnlessAskedToKeepThem) {
    for (int i = 1; i <= 80; ++i) Fila(QString::number(i), QStringLiteral("Fila %1").arg(i));
    R.PrepareReport();
    const int once = R.PageCount();
    ASSERT_GT(once, 1);
    R.PrepareReport();
    EXPECT_EQ(R.PageCount(), once);
    R.PrepareReport(false);
    EXPECT_EQ(R.PageCount(), 2 * once);
    // Kept pages are followed by new ones numbered on.
    const QString f = Dir.filePath(QStringLiteral("dos.pdf"));
    R.ExportToPdf(f);
    EXPECT_EQ(pdftools::Pages(f), 2 * once);
    EXPECT_TRUE(pdftools::Text(f, once + 1, once + 1).contains(QStringLiteral("Página: %1").arg(once + 1)));
}

TEST_F(Engine, NoRowsPrintsThePageHeaderAndFooterOnly) {
    Compania(QStringLiteral("Sin Filas Ltda."));
    const QString f = Pdf();
    EXPECT_EQ(pdftools::Pages(f), 1);
    const QString t = pdftools::Text(f);
    EXPECT_TRUE(InOrder(t, {"Sin Filas Ltda.", "Página: 1", "Usuario: ANALISTA", "Morvalis"})) << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("LISTA DE FILAS")));
    EXPECT_FALSE(t.contains(QStringLiteral("Detalle")));
}

TEST_F(Engine, ClosedOrUnboundDatasetsPrintNothingInsteadOfFailing) {
    Filas.Close();
    DsEmpresa.DataSet = nullptr;
    const QString t = pdftools::Text(Pdf());
    EXPECT_TRUE(InOrder(t, {"Página: 1", "Usuario: ANALISTA"})) << t.toStdString();
}

TEST_F(Engine, LongDocumentSplitsWithPageHeaderAndFooterOnEveryPage) {
    for (int i = 1; i <= 300; ++i) Fila(QString::number(i), QStringLiteral("Renglón %1").arg(i));
    const QString f = Pdf();
    const int pages = pdftools::Pages(f);
    ASSERT_GE(pages, 4);
    EXPECT_EQ(pages, R.PageCount());
    for (int p = 1; p <= pages; ++p) {
        const QString t = pdftools::Text(f, p, p);
        EXPECT_TRUE(InOrder(t, {QStringLiteral("Página: %1").arg(p), "Usuario: ANALISTA", "Morvalis"})) << p;
    }
    // Every row once, in order, across the pages.
    QStringList all;
    for (int i = 1; i <= 300; ++i) all << QStringLiteral("Renglón %1\n").arg(i);
    EXPECT_TRUE(InOrder(pdftools::Text(f), all));
    // The header band prints once, before the first row.
    EXPECT_EQ(pdftools::Text(f).count(QStringLiteral("LISTA DE FILAS")), 1);
}

TEST_F(Engine, MultiLineTextGrowsWithItsBoldRunsAndSplitsAcrossPages) {
    QStringList lines;
    for (int i = 1; i <= 120; ++i) lines << QStringLiteral("<b>%1</b>  mensaje número %1").arg(i);
    Fila(QStringLiteral("1"), lines.join(QStringLiteral("\r\n")));
    Fila(QStringLiteral("2"), QStringLiteral("después"));
    const QString f = Pdf();
    ASSERT_GE(pdftools::Pages(f), 2);
    const QString t = pdftools::Text(f);
    QStringList order;
    for (int i = 1; i <= 120; ++i) order << QStringLiteral("%1 mensaje número %1\n").arg(i);
    order << "Detalle 1" << "después";
    EXPECT_TRUE(InOrder(t, order)) << t.left(3000).toStdString();
    // The codes are set in bold; the messages are not.
    const QStringList bold = pdftools::BoldRuns(f);
    EXPECT_TRUE(bold.contains(QStringLiteral("1")));
    EXPECT_TRUE(bold.contains(QStringLiteral("120")));
    for (const QString& b : bold) EXPECT_FALSE(b.contains(QStringLiteral("mensaje"))) << b.toStdString();
    // The second page starts with the lines that did not fit, under its page header.
    const QString p2 = pdftools::Text(f, 2, 2);
    EXPECT_TRUE(InOrder(p2, {"Página: 2", "mensaje número"}));
}

TEST_F(Engine, OddLinesGetTheHighlightFill) {
    for (int i = 1; i <= 4; ++i) Fila(QString::number(i), QStringLiteral("x"));
    R.PrepareReport();
    const QImage page = R.RenderPage(0, 100);
    // Page header 25, header band 6: data band k (6 high) plus its child (5) from 41 + 11(k-1);
    // the text is 1 mm down in its band, 5 high.
    const QColor grey(233, 233, 233);
    for (int k = 1; k <= 4; ++k) {
        const double y = 10 + 25 + 6 + 11 * (k - 1) + 1 + 3.5;
        EXPECT_EQ(At(page, 150, y), k % 2 ? grey : QColor(Qt::white)) << k;
    }
}

TEST_F(Engine, LogoIsCentredInItsBoxKeepingItsProportions) {
    Compania(QStringLiteral("Con logo"), 50);
    R.PrepareReport();
    const QImage page = R.RenderPage(0, 100);
    // A square logo in a 40 x 25 box: 25 x 25 centred, from 17.5 to 42.5 mm across.
    EXPECT_EQ(At(page, 10 + 20, 10 + 12.5), QColor(Qt::red));
    EXPECT_EQ(At(page, 10 + 5, 10 + 12.5), QColor(Qt::white));
    EXPECT_EQ(At(page, 10 + 35, 10 + 12.5), QColor(Qt::white));
    EXPECT_EQ(At(page, 10 + 20, 10 + 1), QColor(Qt::red));
}

TEST_F(Engine, GrowingTextMovesTheOverlappedObjectsDown) {
    Compania(QStringLiteral("Nombre de compañía tan largo que necesita dos renglones en el encabezado del reporte "
                            "para caber en su ancho de ciento veinte milímetros"));
    R.OnGetValue = [](const QString& n, rtl::Variant& v) {
        if (n == u"gStTitulo") v = rtl::Variant(QStringLiteral("TITULO"));
    };
    R.PrepareReport();
    const QString t = pdftools::Text(Pdf());
    EXPECT_TRUE(InOrder(t, {"Nombre de compañía", "milímetros", "NIT: 900", "TITULO"})) << t.toStdString();
    // Measured on the page: the name took two lines (about 9 mm), so NIT and title moved
    // below it, the title below NIT, and the page header stretched.
    const report::TPreparedPage& page = (*R.PreparedPages())[0];
    std::vector<double> tops;
    for (const report::TPageItem& it : page.Items)
        if (it.Kind == report::TPageItem::Text) tops.push_back(it.Rect.top() / report::kDotsPerMm - 10);
    ASSERT_GE(tops.size(), 4u);
    EXPECT_NEAR(tops[0], 3, 0.01);   // the name
    EXPECT_GT(tops[1], 10);          // NIT, designed at 8
    EXPECT_GE(tops[2], tops[1] + 4 - 0.01);  // the title, designed at 12, below NIT
}

TEST_F(Engine, UnknownDatasetsAndFieldsAreErrorsThatKeepTheEarlierPages) {
    Fila(QStringLiteral("1"), QStringLiteral("x"));
    R.PrepareReport();
    const int pages = R.PageCount();
    DsFilas.UserName = QStringLiteral("Otras");
    try {
        R.PrepareReport();
        FAIL();
    } catch (const report::EReportError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("El reporte no tiene el conjunto de datos \"Filas\""));
    }
    EXPECT_EQ(R.PageCount(), pages);
    DsFilas.UserName = QStringLiteral("Filas");
    DsFilas.FieldAliases = {QStringLiteral("LINEA")};
    EXPECT_THROW(R.PrepareReport(), report::EReportError);
}

TEST_F(Engine, PdfThatCannotBeWrittenIsAnError) {
    R.PrepareReport();
    try {
        R.ExportToPdf(Dir.filePath(QStringLiteral("no/existe/r.pdf")));
        FAIL();
    } catch (const report::EReportError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se puede crear el archivo"))) << e.what();
    }
}

namespace {

/// Rows of a data band of Alto mm that keeps its child of AltoHija mm on its page.
QByteArray PlantillaJuntas(double Alto, double AltoHija, bool Juntas) {
    return QStringLiteral(R"({
  "title": "Juntas", "page": {"width": 215.9, "height": 279.4,
   "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}},
  "bands": [
    {"kind": "pageHeader", "name": "Encabezado", "height": 10, "objects": [
      {"left": 0, "top": 0, "width": 60, "height": 4, "text": "Página: [PAGE#]"}]},
    {"kind": "masterData", "name": "Datos", "dataset": "Filas", "height": %1, "child": "Hija",
     "keepChild": %3, "objects": [
      {"left": 0, "top": 1, "width": 100, "height": 4, "text": "Registro [Filas.\"LINEA\"]."}]},
    {"kind": "child", "name": "Hija", "height": %2, "objects": [
      {"left": 1, "top": 0, "width": 100, "height": 4, "text": "Detalle: [Filas.\"LINEA\"]."}]},
    {"kind": "pageFooter", "name": "Pie", "height": 4, "objects": [
      {"left": 0, "top": 0, "width": 60, "height": 4, "text": "Pie"}]}]})")
        .arg(Alto)
        .arg(AltoHija)
        .arg(Juntas ? "true" : "false")
        .toUtf8();
}

/// The rows whose record and detail are on different pages.
QStringList Separadas(const QString& Pdf, int Filas) {
    QStringList r;
    const int pages = pdftools::Pages(Pdf);
    std::map<int, int> registro, detalle;
    for (int p = 1; p <= pages; ++p) {
        const QString t = pdftools::Text(Pdf, p, p);
        for (int i = 1; i <= Filas; ++i) {
            if (t.contains(QStringLiteral("Registro %1.").arg(i))) registro[i] = p;
            if (t.contains(QStringLiteral("Detalle: %1.").arg(i))) detalle[i] = p;
        }
    }
    for (int i = 1; i <= Filas; ++i)
        if (registro[i] == 0 || registro[i] != detalle[i]) r << QString::number(i);
    return r;
}

}  // namespace

TEST_F(ReportFixture, ARecordAndItsDetailStayOnOnePage) {
    // Band sizes that end a page at every place around the page's end: the record fits and
    // its detail does not, both fit exactly, neither fits.
    const struct { double Alto, AltoHija; } casos[] = {{13, 6}, {12.3, 6}, {6, 5}, {20, 10}, {7.7, 3.1}, {25, 24}};
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.Alto << " + " << c.AltoHija);
        Filas.EmptyDataSet();
        const int filas = int(2.5 * 245 / (c.Alto + c.AltoHija)) + 1;  // two page ends or more
        for (int i = 1; i <= filas; ++i)
            Fila(QString::number(i), QString());
        Cargar(PlantillaJuntas(c.Alto, c.AltoHija, true));
        const QString f = Pdf();
        EXPECT_GE(pdftools::Pages(f), 3);
        EXPECT_EQ(Separadas(f, filas), QStringList());
    }
    // Without keeping them together the same layout leaves a detail alone on the next page.
    Filas.EmptyDataSet();
    for (int i = 1; i <= 60; ++i)
        Fila(QString::number(i), QString());
    Cargar(PlantillaJuntas(13, 6, false));
    EXPECT_NE(Separadas(Pdf(), 60), QStringList());
    // A record and detail taller than a page print as they can, with nothing lost.
    Filas.EmptyDataSet();
    for (int i = 1; i <= 3; ++i)
        Fila(QString::number(i), QString());
    Cargar(PlantillaJuntas(200, 100, true));
    const QString t = pdftools::Text(Pdf());
    EXPECT_TRUE(InOrder(t, {"Registro 1.", "Detalle: 1.", "Registro 2.", "Detalle: 2.", "Registro 3.", "Detalle: 3."}))
        << t.toStdString();
}
