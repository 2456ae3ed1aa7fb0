// The process screen loaded through the module's load entry, against the reference server
// over the demo database: creation, interface choice, date checks, the query and what the
// provider receives.
#include "servidor.h"
#include "tests/appserver/interface/sentencias.h"

#include "appserver/server.h"

#include "host/anchors.h"
#include "host/application.h"
#include "host/messagebox.h"
#include "host/sclientdataset.h"
#include "host/sdcomconnection.h"
#include "host/tvsdbqbe.h"
#include "host/tvsfecha.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "module/cnmtupex.h"
#include "module/objetos.h"
#include "rtl/convert.h"
#include "rtl/exceptions.h"
#include "rtl/settings.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "tests/printers.h"
#include "tests/screen/esperaconsulta.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Compared with ColumnTitles() as an ordered list, so moving a column in the grid means moving its
// title here too.
const QStringList kTitulosTerceros{"Identificación", "Dígito de Verificación", "Tipo de Tercero",
                                   "Nombre", "Apellido", "Dirección", "Teléfono"};
const QStringList kTitulosMovimientos{
    "Identificador de Proceso", "Fecha de Proceso", "Cód. Contabilización", "Adicional 1",
    "Adicional 2", "Cuenta", "Tercero Relacionado", "Centro Relacionado", "Naturaleza", "Valor",
    "Tipo de Registro", "Cuenta Centro de Operaciones", "Adicional 3", "Unidad de Negocio",
    "Subcuenta 1", "Subcuenta 2", "Subcuenta 3", "Subcuenta 4", "Subcuenta 5"};

// The statements as the interface methods receive them, grouping of the movements included.
const QString kSentenciaTerceros = ifacetest::kSqlTerceros;
// Offset of the line break before GROUP BY. It has to be defined ahead of the next two constants,
// which use it to cut the statement and are initialised in order of definition.
const qsizetype kInicioAgrupacion = ifacetest::kSqlMovimientos.indexOf("\n GROUP BY ");
// The text before the line break, which is what the dataset holds once the movements interface is
// chosen and before any query.
const QString kSentenciaMovimientos = ifacetest::kSqlMovimientos.left(kInicioAgrupacion);
// The + 1 drops the line break itself, so base + "\n" + grouping gives back the full statement.
// The movements test relies on that sum.
const QString kAgrupacion = ifacetest::kSqlMovimientos.mid(kInicioAgrupacion + 1);

/// Rows of a count statement read from the demo database directly.
int Contar(const QString& Sentencia) {
    // Stays -1 when the query fails or yields no row. No record count can equal it, and the
    // callers' checks for a positive count then stop the test.
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "conteo");
        db.setDatabaseName(Demo().BaseDatos);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(Sentencia));
        if (q.next()) n = q.value(0).toInt();
    }
    // Qt requires that no QSqlDatabase or QSqlQuery still uses a connection when it is removed.
    // The inner block destroys both first, and the name "conteo" is then free for the next call.
    QSqlDatabase::removeDatabase("conteo");
    return n;
}

// Loads the module afresh for each test and unloads it afterwards, so no test sees the controls or
// datasets of another. Tests act as the clerk does, through clicks and typed text, and then
// compare the screen's state, the recorded messages and the requests the server received.
struct Pantalla : testing::Test {
    // Built with the fixture, before SetUp loads the screen, so messages raised during the load
    // are recorded as well.
    host::TRecordMessages mensajes;
    // A copy taken before SetUp changes the global settings; TearDown puts it back so the date
    // format does not leak into other tests.
    rtl::TFormatSettings formato = rtl::FormatSettings();
    // Both pointers are taken from the module's globals after the load. The fixture does not own
    // them, and they must not be used once VOpUnLoadDll has run.
    TFrmNmTupex* f = nullptr;
    TDtmNmTupex* d = nullptr;
    // Mid-June 2017, in the afternoon.
    const rtl::TDateTime fechaServidor{rtl::EncodeDate(2017, 6, 14) + rtl::EncodeTime(15, 20, 0, 0)};

    void SetUp() override {
        // The format must be set before the load, because creating the screen already writes a
        // date into EdtFecProc, and the tests type and compare dates as dd/mm/yyyy.
        rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        rtl::FormatSettings().DateSeparator = '/';
        // Fixed before the load too: the screen takes gDtFecha and the month for its date box from
        // the server's clock while it is created.
        Demo().Servidor->FechaFija = fechaServidor;
        CargarPantalla();
        f = FrmNmTupex;
        d = DtmNmTupex;
        ASSERT_TRUE(f && d);
        // Drops the requests made by the load itself, so that tests can count the ones their own
        // clicks cause.
        Demo().Servidor->Peticiones.clear();
        // Answers the conditions question without a dialog. The optional holds an empty list,
        // meaning a query with no extra conditions, which is not the same as an optional without a
        // value.
        f->VSDBQbe1->AskConditions = [](const QList<host::TQbeCondition>&) {
            return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{});
        };
    }
    void TearDown() override {
        VOpUnLoadDll();
        rtl::FormatSettings() = formato;
    }

    // Clicks the radio button instead of setting the index, so the screen's own reaction to the
    // choice runs.
    void Elegir(int Item) { f->RdgInterfaz->Button(Item)->click(); }
    // Follows the clerk's path: type the date, press the query button, then wait. The rows arrive
    // in the background, so a count taken before the wait ends could be short.
    void Consultar(const QString& Fecha) {
        f->EdtFecProc->setText(Fecha);
        f->VSDBQbe1->click();
        EsperarConsulta(f->VSDBQbe1);
    }
    QStringList Textos() {
        QStringList r;
        for (const host::TMessage& m : mensajes->Messages) r << m.Text;
        return r;
    }
};

TEST_F(Pantalla, LoadCreatesTheThreeObjectsInOrderAndSelectsTheFirstInterface) {
    // Owned by the application object, in the order of creation.
    QStringList nombres;
    // The list is read from DtmGnLibre onwards, so components the application object already owned
    // do not matter, while the order of these three and the absence of later ones do.
    for (QObject* o : host::Application()->Components()) nombres << o->objectName();
    EXPECT_EQ(nombres.mid(nombres.indexOf("DtmGnLibre")),
              QStringList({"DtmGnLibre", "DtmNmTupex", "FrmNmTupex"}));
    EXPECT_EQ(gFrmProceso, f);
    // The cast turns the connection into the interface pointer that RemoteServer() is compared
    // with; the check is for the same connection object, not an equivalent one.
    for (SClientDataSet* c : {d->CdsTerceros, d->cdsMovContable, d->cdsWebse})
        EXPECT_EQ(c->RemoteServer(), static_cast<db::IAppServer*>(f->DCOMCnction)) << c->objectName().toStdString();

    EXPECT_EQ(gStNombProg, "VNmTupex");
    // Compared as doubles, so the time of day counts as well: 15:20 has to survive, not just 14
    // June.
    EXPECT_EQ(double(gDtFecha), double(fechaServidor));
    EXPECT_EQ(f->RdgInterfaz->ItemIndex(), 0);
    EXPECT_TRUE(f->RdgInterfaz->Button(0)->isChecked());
    EXPECT_FALSE(f->EdtSecuencial->isEnabled());
    // The disabled colour group is asked for by name, since that is the one painted while the box
    // is disabled.
    EXPECT_EQ(f->EdtSecuencial->palette().color(QPalette::Disabled, QPalette::Base), clInactiveBorder);
    EXPECT_EQ(f->GrbFecProc->title(), "Fecha de Ingreso");
    EXPECT_EQ(f->VSDBQbe1->Dataset(), d->CdsTerceros);
    EXPECT_EQ(f->DtsFrm->DataSet(), d->CdsTerceros);
    EXPECT_EQ(d->CdsTerceros->SQLText(), kSentenciaTerceros);
    // The company change ran while the screen was created.
    EXPECT_EQ(f->EdtFecProc->text(), "30/06/2017");
    EXPECT_FALSE(f->PgeProceso->isTabVisible(f->PgeProceso->indexOf(f->TbsProgreso)));
    EXPECT_EQ(DtmGnLibre->gSmCodigoEmpresa, 1);
    EXPECT_EQ(f->CodEmpr(), 1);
    EXPECT_TRUE(mensajes->Messages.empty());
}

// The steps start with 3 because 0 is already chosen after the load, and choosing the current
// interface again changes nothing. The sequence then covers going from third parties to movements,
// back again, and between two choices that share CdsTerceros.
TEST_F(Pantalla, ChoosingAnInterfaceSetsControlsStatementAndColumns) {
    const struct {
        int Item;
        bool Movimientos;
    } pasos[] = {{3, true}, {0, false}, {1, false}, {3, true}, {2, false}};
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.Item);
        // Both buttons are switched on by hand first; otherwise the checks below would pass even
        // if the choice never disabled them.
        f->BitBtnErrorSiesa->setEnabled(true);
        f->BitBtnErrProc->setEnabled(true);
        d->CdsTerceros->Open();  // a preview of the previous choice
        Elegir(p.Item);
        EXPECT_EQ(f->RdgInterfaz->ItemIndex(), p.Item);
        EXPECT_FALSE(f->BitBtnErrorSiesa->isEnabled());
        EXPECT_FALSE(f->BitBtnErrProc->isEnabled());
        EXPECT_FALSE(d->CdsTerceros->Active());
        EXPECT_FALSE(d->cdsMovContable->Active());
        EXPECT_EQ(f->EdtSecuencial->isEnabled(), p.Movimientos);
        // No colour group is given, so Qt uses the one for the widget's current state, and the
        // colour is checked together with the enabling above.
        EXPECT_EQ(f->EdtSecuencial->palette().color(QPalette::Base),
                  p.Movimientos ? QColor(Qt::white) : clInactiveBorder);
        EXPECT_EQ(f->GrbFecProc->title(), p.Movimientos ? "Fecha de Proceso" : "Fecha de Ingreso");
        // Items 0 to 2 share the third parties dataset and its statement; item 3 alone uses the
        // movements dataset.
        SClientDataSet* c = p.Movimientos ? d->cdsMovContable : d->CdsTerceros;
        EXPECT_EQ(c->SQLText(), p.Movimientos ? kSentenciaMovimientos : kSentenciaTerceros);
        EXPECT_EQ(f->VSDBQbe1->Dataset(), c);
        // The button's base statement must follow the dataset's, because each query is built from
        // that base.
        EXPECT_EQ(f->VSDBQbe1->BaseStatement(), c->SQLText());
        EXPECT_EQ(f->DtsFrm->DataSet(), c);
        EXPECT_EQ(f->dbGrdDatos->model()->rowCount(), 0);
    }
    EXPECT_TRUE(mensajes->Messages.empty());
}

TEST_F(Pantalla, QueryRefusesAnEmptyOrInvalidDateAndOpensNothing) {
    QString plataforma;
    try {
        // 31 February fits the dd/mm/yyyy pattern but is no real day. The failure is provoked here
        // to obtain the conversion's own text, which the screen is expected to append to its
        // message, so the wording is not fixed in the test.
        rtl::StrToDate("31/02/2017");
    } catch (const rtl::EConvertError& e) {
        plataforma = e.Message();
    }
    // An empty text would mean that the conversion accepted the date, and the expected messages
    // below would then be incomplete.
    ASSERT_FALSE(plataforma.isEmpty());
    const struct {
        int Item;
        QString Fecha, Mensaje;
    } casos[] = {
        {0, "", "Por favor asigne una fecha de ingreso"},
        {1, "", "Por favor asigne una fecha de ingreso"},
        {2, "", "Por favor asigne una fecha de ingreso"},
        {3, "", "Por favor asigne una fecha de proceso"},
        {0, "31/02/2017", "Formato de fecha no válido " + plataforma},
        {3, "31/02/2017", "Formato de fecha no válido " + plataforma},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Mensaje.toStdString());
        mensajes->Messages.clear();
        Elegir(c.Item);
        Consultar(c.Fecha);
        EXPECT_EQ(Textos(), QStringList{c.Mensaje});
        EXPECT_EQ(mensajes->Messages[0].Icon, host::TMsgIcon::Error);
        // A refused date must not reach gDtFecha, which still holds the server's moment from the
        // load.
        EXPECT_EQ(double(gDtFecha), double(fechaServidor));
        EXPECT_FALSE(d->CdsTerceros->Active() || d->cdsMovContable->Active());
    }
    // Checked once after the six cases: the refusal comes before anything is sent to the server.
    EXPECT_TRUE(Demo().Servidor->Peticiones.empty());
}

TEST_F(Pantalla, ThirdPartiesQuerySendsTheStatementAndShowsTheCount) {
    // The expected figure comes from a separate statement run straight on the database, not
    // through the screen. DISTINCT counts a third party once even when several of its contracts
    // start on or after the date.
    const int esperados = Contar(
        "SELECT COUNT(*) FROM (SELECT DISTINCT A.COD_TERC FROM GN_TERCE A, BI_EMPLE B, NM_CONTR C"
        " WHERE A.COD_EMPR = B.COD_EMPR AND A.COD_TERC = B.COD_EMPL AND B.COD_EMPR = C.COD_EMPR"
        " AND B.COD_EMPL = C.COD_EMPL AND A.COD_EMPR = 1 AND C.FEC_INGR >= '2016-01-01')");
    // Guards against a demo database with too few rows, where matching counts would prove little.
    ASSERT_GT(esperados, 50);
    Consultar("01/01/2016");
    ASSERT_TRUE(mensajes->Messages.empty()) << Textos().join('|').toStdString();
    // Once the query is accepted, gDtFecha changes from the server's moment to the typed day, with
    // no time part.
    EXPECT_EQ(double(gDtFecha), double(rtl::EncodeDate(2016, 1, 1)));
    ASSERT_EQ(Demo().Servidor->Peticiones.size(), 1u);
    const TPeticion& p = Demo().Servidor->Peticiones[0];
    EXPECT_EQ(p.Proveedor, "DtsTerceros");
    EXPECT_EQ(p.Sentencia, kSentenciaTerceros);
    ASSERT_EQ(p.Parametros.Count(), 2);
    EXPECT_EQ(p.Parametros[0].Name(), "PSMCOD_EMPR");
    // The types are checked along with the values, since the provider receives the parameters
    // typed: a small integer for the company and a date, not text, for the day.
    EXPECT_EQ(p.Parametros[0].DataType(), db::TFieldType::ftSmallint);
    EXPECT_EQ(p.Parametros[0].AsInteger(), 1);
    EXPECT_EQ(p.Parametros[1].Name(), "PDTFEC_INGR");
    EXPECT_EQ(p.Parametros[1].DataType(), db::TFieldType::ftDate);
    EXPECT_EQ(double(p.Parametros[1].AsDate()), double(rtl::EncodeDate(2016, 1, 1)));

    EXPECT_EQ(d->CdsTerceros->RecordCount(), esperados);
    EXPECT_EQ(f->grbPpal->title(), QString("Nro. Reg(%1)").arg(esperados));
    EXPECT_EQ(f->dbGrdDatos->model()->rowCount(), esperados);
    EXPECT_EQ(f->dbGrdDatos->ColumnTitles(), kTitulosTerceros);  // DCE_MAIL has no column

    // Nothing on or after the date: the caption says 0; a new choice keeps it.
    Consultar("01/01/2030");
    EXPECT_EQ(d->CdsTerceros->RecordCount(), 0);
    EXPECT_EQ(f->grbPpal->title(), "Nro. Reg(0)");
    Consultar("01/01/2016");
    Elegir(0);  // the interface already chosen: the preview stays
    EXPECT_TRUE(d->CdsTerceros->Active());
    EXPECT_EQ(f->dbGrdDatos->model()->rowCount(), esperados);
    Elegir(1);
    EXPECT_FALSE(d->CdsTerceros->Active());
    EXPECT_EQ(f->grbPpal->title(), QString("Nro. Reg(%1)").arg(esperados));
}

// Conditions have to stand before GROUP BY, and after a query the dataset's SQLText holds the
// complete statement. A click that built on that text instead of the base would add a second
// grouping. Three queries show this: one without conditions, then two with the same condition,
// whose statements must be identical.
TEST_F(Pantalla, MovementsQueryGroupsOnceOnEveryClick) {
    Elegir(3);
    Consultar("30/06/2017");
    // The lambda below holds this by reference, so the clicks that use it must happen inside this
    // test body.
    host::TQbeCondition cuenta{"COD_CUEN", db::TFieldType::ftFixedChar, "=", "51050601"};
    f->VSDBQbe1->AskConditions = [&](const QList<host::TQbeCondition>&) {
        return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{cuenta});
    };
    // Clicked directly instead of through Consultar, so the date stays as typed and the condition
    // is the one thing that differs from the first query.
    f->VSDBQbe1->click();
    EsperarConsulta(f->VSDBQbe1);
    f->VSDBQbe1->click();
    EsperarConsulta(f->VSDBQbe1);
    ASSERT_TRUE(mensajes->Messages.empty()) << Textos().join('|').toStdString();
    const auto& peticiones = Demo().Servidor->Peticiones;
    ASSERT_EQ(peticiones.size(), 3u);
    EXPECT_EQ(peticiones[0].Proveedor, "DtsMovContable");
    EXPECT_EQ(peticiones[0].Sentencia, kSentenciaMovimientos + "\n" + kAgrupacion);
    for (size_t i = 1; i < 3; ++i) {
        const QString& s = peticiones[i].Sentencia;
        EXPECT_TRUE(s.startsWith(kSentenciaMovimientos + "\n")) << s.toStdString();
        EXPECT_TRUE(s.endsWith("\n" + kAgrupacion)) << s.toStdString();
        // Exactly one grouping, and by the check above it closes the statement, so the COD_CUEN
        // condition must lie before it.
        EXPECT_EQ(s.count("GROUP BY"), 1);
        EXPECT_TRUE(s.contains("COD_CUEN")) << s.toStdString();
        EXPECT_EQ(peticiones[i].Sentencia, peticiones[1].Sentencia);
    }
    // The dataset keeps the grouped statement with its condition after the query, which is why the
    // next click cannot start from SQLText.
    EXPECT_EQ(d->cdsMovContable->SQLText(), peticiones[2].Sentencia);
    const db::TParams& p = peticiones[2].Parametros;
    EXPECT_EQ(p.ParamByName("PDTFEC_PROC").DataType(), db::TFieldType::ftDate);
    EXPECT_EQ(double(p.ParamByName("PDTFEC_PROC").AsDate()), double(rtl::EncodeDate(2017, 6, 30)));
    EXPECT_EQ(p.ParamByName("PSTEST_MOVI").AsString(), "P");

    // One row per accounting key.
    const int esperados = Contar(
        "SELECT COUNT(*) FROM (SELECT 1 FROM NM_DNCMO WHERE FEC_PROC = '2017-06-30' AND EST_MOVI = 'P'"
        " AND COD_CUEN = '51050601' GROUP BY COD_IPRO, FEC_PROC, COD_CONT, CAM_ADI1, CAM_ADI2, COD_CUEN,"
        " COD_TREL, CCO_RELA, NAT_TRAN, TIP_REGI, CTA_CEOP, CAM_ADI3, CTA_UNES, SUB_CUE1, SUB_CUE2,"
        " SUB_CUE3, SUB_CUE4, SUB_CUE5)");
    ASSERT_GT(esperados, 0);
    // Movements that agree in the eighteen grouped columns arrive as a single row, so this is the
    // number of groups, not of movements.
    EXPECT_EQ(d->cdsMovContable->RecordCount(), esperados);
    EXPECT_EQ(f->grbPpal->title(), QString("Nro. Reg(%1)").arg(esperados));
    EXPECT_EQ(f->dbGrdDatos->ColumnTitles(), kTitulosMovimientos);
}

// Each row changes the company, starting with 2 because the load chose 1. June gives the 30th and
// February 2016, a leap year, the 29th. The last case is 31 December at about 23:45 (0.99 of a
// day), which must stay in December and not roll over into January.
TEST_F(Pantalla, CompanyChangePutsTheLastDayOfTheServerMonth) {
    // Changing the company fills the date box but must leave gDtFecha alone; a successful query is
    // what moves it.
    const rtl::TDateTime antes = gDtFecha;
    const struct {
        int Empresa;
        rtl::TDateTime Servidor;
        QString Caja;
    } casos[] = {
        {2, rtl::TDateTime(rtl::EncodeDate(2017, 6, 15) + 0.75), "30/06/2017"},
        {1, rtl::TDateTime(rtl::EncodeDate(2016, 2, 10) + 0.25), "29/02/2016"},
        {2, rtl::TDateTime(rtl::EncodeDate(2017, 12, 31) + 0.99), "31/12/2017"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Caja.toStdString());
        // A date that matches none of the expected ones and a visible progress page are set up
        // first, so the checks below prove that the company change reset both.
        f->EdtFecProc->setText("01/01/2017");
        f->PgeProceso->setTabVisible(f->PgeProceso->indexOf(f->TbsProgreso), true);
        // Must come before the index change, which makes the screen ask for the server's date at
        // once.
        Demo().Servidor->FechaFija = c.Servidor;
        // Looks the entry up by company code, so the test does not depend on the order of the
        // list.
        f->cmbEmpresa->setCurrentIndex(f->cmbEmpresa->findData(c.Empresa));
        EXPECT_TRUE(mensajes->Messages.empty()) << Textos().join('|').toStdString();
        EXPECT_EQ(f->CodEmpr(), c.Empresa);
        EXPECT_EQ(DtmGnLibre->gSmCodigoEmpresa, c.Empresa);
        EXPECT_EQ(f->EdtFecProc->text(), c.Caja);
        EXPECT_EQ(double(gDtFecha), double(antes));
        EXPECT_FALSE(f->PgeProceso->isTabVisible(f->PgeProceso->indexOf(f->TbsProgreso)));
    }

    // The query takes the company chosen now.
    Consultar("01/01/2010");
    EXPECT_EQ(Demo().Servidor->Peticiones.back().Parametros.ParamByName("PSMCOD_EMPR").AsInteger(), 2);
    EXPECT_GT(d->CdsTerceros->RecordCount(), 0);
}

TEST_F(Pantalla, DatePickerFillsTheDateBoxUnlessCancelled) {
    f->EdtFecProc->setText("15/03/2017");
    // An optional without a value stands for a cancelled picker: the typed date has to stay.
    f->VsFecha1->AskDate = [](const QDate&) { return std::optional<QDate>(); };
    f->VsFecha1->click();
    EXPECT_EQ(f->EdtFecProc->text(), "15/03/2017");
    f->VsFecha1->AskDate = [](const QDate&) { return std::optional<QDate>(QDate(2017, 5, 31)); };
    f->VsFecha1->click();
    EXPECT_EQ(f->EdtFecProc->text(), "31/05/2017");
    EXPECT_TRUE(mensajes->Messages.empty());
}

// The lookup takes the company from the screen's current choice and the service type from its
// argument. Having no matching row is a normal outcome that leaves the dataset open with zero
// records.
TEST_F(Pantalla, WebServiceLookupOfTheCurrentCompany) {
    d->ConsultarWebse("C");
    EXPECT_EQ(d->cdsWebse->RecordCount(), 1);
    const TPeticion& p = Demo().Servidor->Peticiones.back();
    EXPECT_EQ(p.Proveedor, "DtsWebse");
    EXPECT_EQ(p.Sentencia, "SELECT * FROM GN_WEBSE\nWHERE COD_EMPR = :PSMCOD_EMPR\nAND TIP_SERV = :PSTTIP_SERV");
    EXPECT_EQ(p.Parametros.ParamByName("PSMCOD_EMPR").AsInteger(), 1);
    EXPECT_EQ(p.Parametros.ParamByName("PSTTIP_SERV").AsString(), "C");
    // The second company has no row of that type: open and empty.
    f->cmbEmpresa->setCurrentIndex(f->cmbEmpresa->findData(2));
    d->ConsultarWebse("C");
    EXPECT_TRUE(d->cdsWebse->Active());
    EXPECT_EQ(d->cdsWebse->RecordCount(), 0);
}

} // namespace

namespace {

TEST_F(Pantalla, LayoutPlacesEveryControl) {
    EXPECT_EQ(f->windowTitle(), "FrmNmTupex");
    EXPECT_EQ(f->size(), QSize(855, 590));
    EXPECT_EQ(f->font().family(), "Tahoma");
    const struct {
        QWidget* W;
        QWidget* Padre;
        QRect Lugar;
    } controles[] = {
        {f->RdgInterfaz, f->ScbContenido, {3, 0, 266, 53}},
        {f->GrbFecProc, f->ScbContenido, {274, 0, 124, 53}},
        {f->EdtFecProc, f->GrbFecProc, {8, 19, 81, 21}},
        {f->VsFecha1, f->GrbFecProc, {89, 14, 28, 28}},
        {f->GroupBox1, f->ScbContenido, {404, 0, 169, 53}},
        {f->EdtSecuencial, f->GroupBox1, {8, 19, 151, 21}},
        {f->PgeProceso, f->ScbContenido, {3, 59, 835, 361}},
        {f->GroupBox2, f->TbsProgreso, {76, 66, 669, 94}},
        {f->GgePorProc, f->GroupBox2, {17, 67, 641, 14}},
        {f->BitBtnActualizar, f->TbsProgreso, {362, 178, 94, 29}},
    };
    // Geometry is relative to the parent widget, so the parent is checked first; the same
    // rectangle under another parent would be a different place on the screen.
    for (const auto& c : controles) {
        SCOPED_TRACE(c.W->objectName().toStdString());
        EXPECT_EQ(c.W->parentWidget(), c.Padre);
        EXPECT_EQ(c.W->geometry(), c.Lugar);
    }
    // The report buttons at their places, "Errores de Proceso" widened to show its icon and
    // caption whole and "Errores Siesa" moved along by as much, inside the panel.
    const int extra = f->BitBtnErrProc->width() - 123;
    // 123 is the button's base width and extra is what it has grown by; it may be zero but never
    // negative.
    EXPECT_GE(extra, 0);
    EXPECT_GE(f->BitBtnErrProc->width(), f->BitBtnErrProc->sizeHint().width());
    EXPECT_EQ(f->BitBtnErrProc->geometry(), QRect(221, 9, 123 + extra, 28));
    // With a width of 140, for example, extra is 17 and this button starts at 377, which keeps the
    // gap of 16 pixels between the two (360 - 221 - 123).
    EXPECT_EQ(f->BitBtnErrorSiesa->geometry(), QRect(360 + extra, 9, 105, 28));
    EXPECT_LE(f->BitBtnErrorSiesa->geometry().right(), f->PnlOkCancel->width());
    for (QWidget* b : {static_cast<QWidget*>(f->BitBtnErrProc), static_cast<QWidget*>(f->BitBtnErrorSiesa)})
        EXPECT_EQ(b->parentWidget(), f->PnlOkCancel);
    const struct {
        QLabel* L;
        QPoint Lugar;
        QString Texto;
        bool Negrita;
    } etiquetas[] = {
        {f->Label7, {17, 24}, "Último Empleado Liquidado:", true},
        {f->LblNomEmpl, {175, 24}, "Último Empleado", false},
        {f->Label8, {17, 44}, "Tiempo Transcurrido:", true},
        {f->LblEllapsed, {175, 44}, "LblEllapsed", false},
        {f->LblItemActual, {625, 24}, "0 de 0", true},
    };
    for (const auto& e : etiquetas) {
        SCOPED_TRACE(e.Texto.toStdString());
        EXPECT_EQ(e.L->parentWidget(), f->GroupBox2);
        EXPECT_EQ(e.L->pos(), e.Lugar);
        EXPECT_EQ(e.L->text(), e.Texto);
        // The font is checked for the bold captions alone; the value labels are held to their
        // parent, place and text.
        if (e.Negrita) {
            EXPECT_EQ(e.L->font().family(), "Arial");
            EXPECT_EQ(e.L->font().pointSize(), 8);
            EXPECT_TRUE(e.L->font().bold());
        }
    }
    EXPECT_TRUE(f->LblItemActual->alignment() & Qt::AlignRight);
    EXPECT_EQ(f->BitBtnAyuda->pos(), QPoint(211, 75));
    EXPECT_EQ(f->BitBtnCancela->pos(), QPoint(121, 75));

    EXPECT_EQ(f->RdgInterfaz->title(), "Proceso");
    EXPECT_EQ(f->RdgInterfaz->Columns(), 2);
    EXPECT_EQ(f->RdgInterfaz->Items(),
              QStringList({"Clientes", "Proveedores", "Terceros", "Movimiento Contable"}));
    EXPECT_EQ(f->GroupBox1->title(), "Consecutivo");
    EXPECT_EQ(f->GroupBox2->title(), "");
    EXPECT_EQ(f->PgeProceso->currentWidget(), f->TabSheet1);
    EXPECT_EQ(f->PgeProceso->tabText(f->PgeProceso->indexOf(f->TabSheet1)), "Registros");
    EXPECT_EQ(f->PgeProceso->tabText(f->PgeProceso->indexOf(f->TbsProgreso)), "Estadisticas del Proceso");
    EXPECT_EQ(f->grbPpal->title(), "Nro. Reg(0)");
    EXPECT_EQ(f->BitBtnActualizar->text(), "Actualizar");
    EXPECT_EQ(f->BitBtnErrProc->text(), "Errores de Proceso");
    EXPECT_EQ(f->BitBtnErrorSiesa->text(), "Errores Siesa");
    EXPECT_FALSE(f->BitBtnErrProc->isEnabled() || f->BitBtnErrorSiesa->isEnabled());
    EXPECT_EQ(f->GgePorProc->MaxValue(), 0);
    EXPECT_EQ(f->GgePorProc->Progress(), 0);
    EXPECT_EQ(f->GgePorProc->ForeColor(), QColor(0, 255, 0));
    EXPECT_EQ(f->dbGrdDatos->DataSource(), f->DtsFrm);
    EXPECT_EQ(f->dbGrdDatos->horizontalHeader()->font().family(), "Tahoma");
    EXPECT_EQ(f->dbGrdDatos->horizontalHeader()->font().pointSize(), 8);
    EXPECT_EQ(f->VSDBQbe1->property("Tag").toInt(), 1);
    EXPECT_EQ(host::Anchors(f->PgeProceso), host::akLeft | host::akTop | host::akRight);
    EXPECT_EQ(host::Anchors(f->GroupBox2), host::akLeft | host::akTop | host::akRight);
    EXPECT_EQ(host::Anchors(f->LblItemActual), host::akTop | host::akRight);

    // Digits only in the consecutive.
    int pos = 0;
    // The expected result is Invalid, not Intermediate, which is what makes a line edit refuse the
    // keystroke. The text and position are variables because validate() takes both by reference.
    QString texto = "12a";
    EXPECT_EQ(f->EdtSecuencial->validator()->validate(texto, pos), QValidator::Invalid);
    texto = "120";
    EXPECT_EQ(f->EdtSecuencial->validator()->validate(texto, pos), QValidator::Acceptable);

    // Tab order of the screen's own controls as the clerk works: interface, date, consecutive,
    // then the pages.
    QList<QWidget*> cadena;
    // Qt's focus chain is a ring, so the walk ends on coming back to the first radio button,
    // having collected each widget once.
    QWidget* w = f->RdgInterfaz->Button(0);
    do {
        cadena << w;
        w = w->nextInFocusChain();
    } while (w && w != f->RdgInterfaz->Button(0));
    // The walk starts at the radio button, so its index is 0, while a missing widget would give
    // -1. The three comparisons below therefore also prove that the date, the consecutive and the
    // pages are in the chain.
    const qsizetype radio = cadena.indexOf(f->RdgInterfaz->Button(0)),
                    secuencial = cadena.indexOf(f->EdtSecuencial), paginas = cadena.indexOf(f->PgeProceso),
                    fecha = cadena.indexOf(f->EdtFecProc);
    EXPECT_LT(radio, fecha);
    EXPECT_LT(fecha, secuencial);
    EXPECT_LT(secuencial, paginas);
    // The picker button takes no focus, so tabbing goes past it.
    EXPECT_EQ(f->VsFecha1->focusPolicy(), Qt::NoFocus);
}

// The pages are anchored left and right, so 200 more pixels of screen become 200 more of width,
// 835 to 1035, with the height unchanged. Going back to 855 must restore the first geometry
// exactly, with no drift from the round trip.
TEST_F(Pantalla, WideningTheScreenStretchesThePagesAndKeepsTheRestInPlace) {
    f->show();
    f->CambiarTamano(1055, 590);
    EXPECT_EQ(f->PgeProceso->geometry(), QRect(3, 59, 1035, 361));
    EXPECT_EQ(f->RdgInterfaz->geometry(), QRect(3, 0, 266, 53));
    EXPECT_EQ(f->GrbFecProc->geometry(), QRect(274, 0, 124, 53));
    f->CambiarTamano(855, 590);
    EXPECT_EQ(f->PgeProceso->geometry(), QRect(3, 59, 835, 361));
}

} // namespace

namespace {

// A user granted one company sees that one alone in the company list, and a session for
// another company does not open.
TEST(PantallaEmpresas, LaListaMuestraSoloLaEmpresaConcedida) {
    Demo();
    {
        // The inner block closes this direct access to the database before the module is loaded.
        appserver::DatabaseSettings s;
        s.File = Demo().BaseDatos;
        appserver::TDatabase db(s);
        appserver::SetUserPassword(db, QStringLiteral("UNO"), QStringLiteral("U"), QStringLiteral("uno"), 1000);
        // The grant covers company 2 alone and names the program by the same text that the load
        // puts in gStNombProg.
        db.Exec(QStringLiteral("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR, COD_PROG) VALUES ('UNO', 2, 'VNmTupex')"));
    }
    host::TRecordMessages mensajes;
    // Done before each of the two loads, so the second does not start from what the refused first
    // one left in the session globals.
    host::ResetSessionGlobals();
    try {
        VOpLoadDllW(0, u"TCPIP", u"DEMO", u"", u"UNO", u"uno", u"1", u"", u"18.0;2017-06-01");
        // Reached only when the load did not throw. The failure is recorded without leaving the
        // test, and the screen is unloaded so the second part starts clean.
        ADD_FAILURE() << "the screen opened for a company not granted";
        VOpUnLoadDll();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("El usuario UNO no tiene permiso en la empresa 1"));
    }
    // A refused load must leave no half-created screen behind.
    EXPECT_EQ(FrmNmTupex, nullptr);
    host::ResetSessionGlobals();
    ASSERT_NE(VOpLoadDllW(0, u"TCPIP", u"DEMO", u"", u"UNO", u"uno", u"2", u"", u"18.0;2017-06-01"), 0u);
    ASSERT_TRUE(FrmNmTupex);
    // The database also has company 1, which the other tests use, so a single entry shows that the
    // list is filtered by the user's grants.
    ASSERT_EQ(FrmNmTupex->cmbEmpresa->count(), 1);
    EXPECT_EQ(FrmNmTupex->cmbEmpresa->itemData(0).toInt(), 2);
    EXPECT_EQ(FrmNmTupex->CodEmpr(), 2);
    // This test uses no fixture, so it unloads the screen itself.
    VOpUnLoadDll();
}

}  // namespace
