// The two error reports from the screen's buttons, against the reference server over the
// demo database: the Siesa error report over a real error document and the process error
// report over the list and the session's GN_DLOGE rows as the server writes them. Read back
// from the PDF each report writes and from its rendered pages.
#include "servidor.h"
#include "tests/platform/report/pdftools.h"

#include "appserver/database.h"
#include "appserver/interface/documentoerrores.h"
#include "appserver/interface/logproceso.h"
#include "host/application.h"
#include "host/messagebox.h"
#include "host/sclientdataset.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "module/cnmtupex.h"
#include "report/preview.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using pdftools::InOrder;

namespace {

// Each test starts from a freshly loaded screen with both report buttons usable, fills the data
// through Documento, Log or Lista, clicks a button and reads the outcome back. No interface run
// takes place, so the helpers stand in for what a run would leave.
struct Reportes : testing::Test {
    host::TRecordMessages mensajes;
    QTemporaryDir dir;
    TFrmNmTupex* f = nullptr;
    TDtmNmTupex* d = nullptr;

    void SetUp() override {
        CargarPantalla();
        f = FrmNmTupex;
        d = DtmNmTupex;
        // A fatal failure here makes gtest skip the test body, so the tests can use f and d
        // without checking them again.
        ASSERT_TRUE(f && d && DtmGnLibre);
        f->show();
        // A run that ended with the error summary enables the button.
        f->BitBtnErrProc->setEnabled(true);
    }
    // Ends the module that SetUp loaded, which is why a test that unloads it midway has to load it
    // again before it finishes.
    void TearDown() override { VOpUnLoadDll(); }

    /// The error document of these rejections, loaded as the end of a run loads it.
    void Documento(int Filas) {
        std::vector<interfaz::TRechazo> r;
        for (int i = 1; i <= Filas; ++i)
            r.push_back({i * 2, QStringLiteral("0201"), QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("Error"),
                         QStringLiteral("9001%1").arg(i), QStringLiteral("Dígito de verificación errado en la línea %1").arg(i * 2)});
        d->CdsErrores->SetXMLData(interfaz::DocumentoErrores(r));
        f->BitBtnErrorSiesa->setEnabled(true);
    }
    /// Lines of the session's log as the server's log writer stores them.
    void Log(const QStringList& Lineas, int32_t Hilo = 0) {
        // Opens the same SQLite file the reference server reads, so the rows reach the report
        // through the server and not through shared memory.
        appserver::DatabaseSettings s;
        s.File = Demo().BaseDatos;
        appserver::TDatabase db(s);
        // The report looks rows up by session, so the loaded screen's gInSessionID is used;
        // company 1 is the one CargarPantalla loads by default.
        interfaz::TLogProceso log(db, 1, gInSessionID, QStringLiteral("DEMO"), QStringLiteral("VNmTupex"),
                                  rtl::EncodeDate(2017, 6, 30), Hilo);
        // Codes restart at 100 on each call: three lines give 100, 101 and 102, and a second call
        // for another Hilo begins again at 100.
        for (int i = 0; i < Lineas.size(); ++i) log.Grabar(QString::number(100 + i), Lineas[i]);
        // Write failures are read from the log object after the loop. A fatal assertion in a
        // helper leaves only the helper, so the calling test still goes on.
        ASSERT_TRUE(log.FalloEscritura().isEmpty()) << log.FalloEscritura().toStdString();
    }
    void Lista(const QStringList& Lineas) {
        db::TClientDataSet* c = DtmGnLibre->CdsRptErrores;
        if (!c->Active()) c->CreateDataSet();
        // Lines already in the list are dropped, so the report shows exactly the ones passed in;
        // an empty argument leaves an open, empty list.
        c->EmptyDataSet();
        for (const QString& l : Lineas) {
            c->Append();
            c->FieldByName(QStringLiteral("TXT_ERRO"))->SetAsString(l);
            c->Post();
        }
    }
    // The file is named after the report, so exporting the same report again within a test writes
    // to the same path.
    QString Pdf(report::TReport* R) {
        const QString p = dir.filePath(R->Name() + QStringLiteral(".pdf"));
        R->ExportToPdf(p);
        return p;
    }
    // Trimmed because the name is searched for in extracted PDF text, where padding at its ends
    // could not be relied on.
    QString Empresa() { return f->CdsGnEmpre->FieldByName(QStringLiteral("NOM_EMPR"))->AsString().trimmed(); }
};

}  // namespace

TEST_F(Reportes, ErroresSiesaShowsOneDataBandAndDetailPerRowInDocumentOrder) {
    Documento(3);
    f->BitBtnErrorSiesa->click();
    EXPECT_TRUE(mensajes->Messages.empty());
    report::TPreviewForm* vista = d->frxReporte->Preview();
    ASSERT_NE(vista, nullptr);
    EXPECT_TRUE(vista->isVisible());
    // The preview belongs to the screen's window and blocks only that window. The click returns
    // with it still open, which lets the test go on inspecting it.
    EXPECT_EQ(vista->parentWidget(), f->window());
    EXPECT_EQ(vista->windowModality(), Qt::WindowModal);

    const QString pdf = Pdf(d->frxReporte);
    EXPECT_EQ(pdftools::Pages(pdf), 1);
    const QString t = pdftools::Text(pdf);
    QStringList orden{Empresa(), "NIT: ", "Página: 1", "Módulo - Reporte Definición", "Fecha: ", "Reporte Definición",
                      "Hora: ", "REPORTE DE ERRORES"};
    for (int i = 1; i <= 3; ++i)
        orden << "Número de Lìnea:" << QString::number(i * 2) << "Tipo de Registro:" << "0201"
              << "Subtipo de Registro:" << "00" << "Versiòn:" << "01" << "Nivel:" << "Error" << "Valor:"
              << QStringLiteral("9001%1").arg(i)
              << QStringLiteral("Detalle: Dígito de verificación errado en la línea %1").arg(i * 2);
    orden << "VarneK: VNmTupex" << "Usuario: " + gStCodiUsua << "Varnek by Pendrisa" << "Morvalis";
    EXPECT_TRUE(InOrder(t, orden)) << t.toStdString();
    // Labels and the detail in bold, the values not.
    const QStringList negritas = pdftools::BoldRuns(pdf);
    // These lookups compare whole runs, not parts of them, so the detail must come out as one bold
    // run, label included.
    EXPECT_TRUE(negritas.contains(QStringLiteral("REPORTE DE ERRORES")));
    EXPECT_TRUE(negritas.contains(QStringLiteral("Detalle: Dígito de verificación errado en la línea 2")));
    EXPECT_FALSE(negritas.contains(QStringLiteral("90011")));
}

TEST_F(Reportes, ErroresSiesaTwiceGivesTheSamePagesAndALongDocumentSplits) {
    Documento(60);
    f->BitBtnErrorSiesa->click();
    const int paginas = d->frxReporte->PageCount();
    // At least three pages, so the checks below cover a middle page as well as the first and last.
    ASSERT_GE(paginas, 3);
    f->BitBtnErrorSiesa->click();
    EXPECT_EQ(d->frxReporte->PageCount(), paginas);
    EXPECT_EQ(d->frxReporte->Preview()->PageCount(), paginas);
    // A second click must not leave the earlier preview behind as another child of the window.
    EXPECT_EQ(f->window()->findChildren<report::TPreviewForm*>().size(), 1);
    const QString pdf = Pdf(d->frxReporte);
    for (int p = 1; p <= paginas; ++p)
        EXPECT_TRUE(InOrder(pdftools::Text(pdf, p, p), {Empresa(), QStringLiteral("Página: %1").arg(p), "Morvalis"})) << p;
    // The title belongs to the start of the report and not to the page header, so it appears once
    // however many pages there are.
    EXPECT_EQ(pdftools::Text(pdf).count(QStringLiteral("REPORTE DE ERRORES")), 1);
    // Unloading the module closes the preview.
    QPointer<report::TPreviewForm> vista = d->frxReporte->Preview();
    // QPointer turns null when its object is destroyed, so this detects real destruction and not
    // mere hiding. From here f and d refer to the unloaded screen and must not be used.
    VOpUnLoadDll();
    EXPECT_TRUE(vista.isNull());
    // Gives TearDown a loaded module to unload.
    CargarPantalla();
}

TEST_F(Reportes, ErroresSiesaWrapsLongValuesAndDetailsInsteadOfCuttingThem) {
    QStringList valor, detalle;
    // Two padded digits, val00 to val19, keep any word from being the beginning of another, so a
    // search for one cannot be satisfied by a different one.
    for (int i = 0; i < 20; ++i) valor << QStringLiteral("val%1").arg(i, 2, 10, QChar(u'0'));
    for (int i = 0; i < 30; ++i) detalle << QStringLiteral("det%1").arg(i, 2, 10, QChar(u'0'));
    d->CdsErrores->SetXMLData(interfaz::DocumentoErrores(
        {{7, "0201", "00", "01", "Error", valor.join(u' '), detalle.join(u' ')},
         {8, "0201", "00", "01", "Error", "corto", "siguiente"}}));
    f->BitBtnErrorSiesa->setEnabled(true);
    f->BitBtnErrorSiesa->click();
    const QString t = pdftools::Text(Pdf(d->frxReporte));
    // Every word printed, and the next error below all of them.
    EXPECT_TRUE(InOrder(t, valor.mid(0, 1) + QStringList{"val19"})) << t.toStdString();
    for (const QStringList* l : {&valor, &detalle})
        for (const QString& w : *l) EXPECT_TRUE(t.contains(w)) << w.toStdString();
    // Both wrapped texts must end before the second record starts; a band that did not grow would
    // let record 8 overlap them.
    EXPECT_TRUE(InOrder(t, {"val19", "det29", "Número de Lìnea:", "8", "corto", "Detalle: siguiente"})) << t.toStdString();
    // Nothing runs past the right margin (the footer's last text ends 0.1 mm beyond it, as
    // the layout places it).
    const report::TPreparedPage& pagina = (*d->frxReporte->PreparedPages())[0];
    // The limit is 215.9 - 10 + 0.1 = 206 mm turned into dots, plus one dot for rounding.
    for (const report::TPageItem& it : pagina.Items) EXPECT_LE(it.Rect.right(), report::MmToDots(215.9 - 10 + 0.1) + 1);
}

TEST_F(Reportes, ErroresDeProcesoPrintsTheListThenTheLogRowsWithBoldCodesAndGreyOddLines) {
    Lista({"<b>7</b>  Primera de la lista", "<b>8</b>  Segunda de la lista", "<b>9</b>  Tercera de la lista"});
    Log({"Tercero sin contrato", "Cuenta inexistente", "Centro de costo cerrado"});
    // Same session but another Hilo: its line must print as well, after the first three, with its
    // code starting over at 100.
    Log({"Otro hilo"}, 1);
    f->BitBtnErrProc->click();
    // gtest evaluates the streamed text only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(mensajes->Messages.empty()) << mensajes->Messages.front().Text.toStdString();
    ASSERT_NE(DtmGnLibre->RptErrores->Preview(), nullptr);
    // The click has to hand the log query the connection of the screen's company data set and open
    // it.
    EXPECT_EQ(DtmGnLibre->QryGnDloge->RemoteServer(), f->CdsGnEmpre->RemoteServer());
    EXPECT_TRUE(DtmGnLibre->QryGnDloge->Active());

    const QString pdf = Pdf(DtmGnLibre->RptErrores);
    const QString t = pdftools::Text(pdf);
    EXPECT_TRUE(InOrder(t, {Empresa(), "NIT: ", "Página: 1", "Reporte Errores", "Fecha: ", "Hora: ",
                            "7 Primera de la lista", "8 Segunda de la lista", "9 Tercera de la lista",
                            "100 Tercero sin contrato", "101 Cuenta inexistente", "102 Centro de costo cerrado",
                            "100 Otro hilo", "VarneK: " + DtmGnLibre->gStCodProg, "Varnek by Pendrisa", "Morvalis"}))
        << t.toStdString();
    // The session's first log row holds three lines: one text that grew, its codes in bold.
    const QStringList negritas = pdftools::BoldRuns(pdf);
    for (const char* c : {"7", "9", "100", "101", "102"}) EXPECT_TRUE(negritas.contains(QLatin1String(c))) << c;
    EXPECT_FALSE(negritas.contains(QStringLiteral("Cuenta inexistente")));

    // Grey fill on lines 1 and 3 of the list and line 1 of the log; the header is 25 mm.
    const QImage pagina = DtmGnLibre->RptErrores->RenderPage(0, 100);
    // Turns millimetres into pixels at 100 per inch: 190 mm gives column 748, far enough right to
    // hit the fill and not the short texts.
    auto en = [&](double yMm) { return pagina.pixelColor(int(190 / 25.4 * 100), int(yMm / 25.4 * 100)); };
    const QColor gris(233, 233, 233), blanco(Qt::white);
    // Adds up to 38.5 mm. Lines are 6 mm apart, so the list is sampled at 38.5, 44.5 and 50.5 mm
    // and the log at 57.5 mm.
    const double lista = 10 + 25 + 1 + 2.5;  // middle of the first list line
    EXPECT_EQ(en(lista), gris);
    EXPECT_EQ(en(lista + 6), blanco);
    EXPECT_EQ(en(lista + 12), gris);
    // The log counts its lines afresh: its first row is grey although it follows a grey third line
    // of the list.
    EXPECT_EQ(en(lista + 18 + 1), gris);  // the log's first row, three lines high
}

TEST_F(Reportes, ErroresDeProcesoWithNothingLoggedPrintsHeaderAndFooterOnly) {
    Lista({});
    f->BitBtnErrProc->click();
    ASSERT_NE(DtmGnLibre->RptErrores->Preview(), nullptr);
    EXPECT_EQ(DtmGnLibre->RptErrores->PageCount(), 1);
    const QString t = pdftools::Text(Pdf(DtmGnLibre->RptErrores));
    EXPECT_TRUE(InOrder(t, {Empresa(), "Reporte Errores", "Varnek by Pendrisa"})) << t.toStdString();
    const QImage pagina = DtmGnLibre->RptErrores->RenderPage(0, 50);
    // Walks down one column at 150 mm, from 40 to 260 mm, between header and footer; a stray band
    // or fill there would show as a pixel that is not white.
    for (int y = int(40 / 25.4 * 50); y < int(260 / 25.4 * 50); y += 5)
        ASSERT_EQ(pagina.pixelColor(int(150 / 25.4 * 50), y), QColor(Qt::white)) << y;
}

TEST_F(Reportes, TitleOfTheCallerOrTheFixedOne) {
    const struct {
        const char* Titulo;
        const char* Impreso;
    } casos[] = {{"Nómina de junio", "Nómina de junio"}, {" ", "Reporte Errores"}, {"", "Reporte Errores"}};
    // A title of one space counts as blank, just like an empty one. The module stays loaded, so
    // each click must pick up the new title.
    for (const auto& c : casos) {
        DtmGnLibre->gStTituloRpt = QString::fromUtf8(c.Titulo);
        DtmGnLibre->gStRptDefinicion = QStringLiteral("Definición de prueba");
        f->BitBtnErrProc->click();
        const QString t = pdftools::Text(Pdf(DtmGnLibre->RptErrores));
        EXPECT_TRUE(InOrder(t, {QString::fromUtf8(c.Impreso), "Definición de prueba"})) << c.Titulo << t.toStdString();
    }
    // For this name the handler must leave the value it was given untouched.
    rtl::Variant v(QStringLiteral("sin cambio"));
    DtmGnLibre->RptErroresGetValue(QStringLiteral("gsttituloreporte"), v);
    EXPECT_EQ(v.AsString(), "sin cambio");
}

TEST_F(Reportes, ErroresDeProcesoWithoutItsServerIsAMessageAndNoPreview) {
    // Without a connection the log query cannot be served; the failure has to surface as a single
    // error notice, with no exception leaving the click and no half-made preview.
    f->CdsGnEmpre->SetRemoteServer(nullptr);
    f->BitBtnErrProc->click();
    ASSERT_EQ(mensajes->Messages.size(), 1u);
    EXPECT_EQ(mensajes->Messages[0].Icon, host::TMsgIcon::Error);
    EXPECT_FALSE(mensajes->Messages[0].Text.isEmpty());
    EXPECT_EQ(DtmGnLibre->RptErrores->Preview(), nullptr);
}
