/*
 * Holds the datasets and the report behind a screen and prepares the statements its interfaces
 * run. The constructor creates everything, and ResolverPantalla then attaches the screen and the
 * remote server. An interface index picks the work, 0 to 2 for CdsTerceros and 3 for
 * cdsMovContable: SentenciaInterfaz sets the SQL, ParametrosInterfaz fills its parameters, and
 * EntradaCorrida packs the SQL text with the data of a run. Opening cdsMovContable first adds the
 * grouping to its SQL, and opening either of the two updates the screen afterwards.
 */
#include "screen/DNmTupex.h"

#include "host/application.h"
#include "host/ugnproce.h"
#include "rtl/exceptions.h"
#include "rtl/settings.h"
#include "library/camposdeclarados.h"
#include "library/reportlinks.h"
#include "screen/UNmTupex.h"

#include <QGroupBox>

using db::TFieldType;

// The constructor does not set this pointer; the destructor clears it if it still points to the
// object being destroyed.
TDtmNmTupex* DtmNmTupex = nullptr;

namespace {

constexpr TFieldType ftFixed = TFieldType::ftFixedChar, ftText = TFieldType::ftString,
                     ftSmall = TFieldType::ftSmallint;
constexpr db::TProviderFlags pfKey = db::pfInUpdate | db::pfInWhere | db::pfInKey;

/// Input parameters, in order, as the dataset declares them.
void Parametros(SClientDataSet* Ds, std::initializer_list<std::pair<const char*, TFieldType>> Lista) {
    for (const auto& [nombre, tipo] : Lista)
        Ds->Params().CreateParam(tipo, QLatin1String(nombre), db::TParamType::ptInput);
}

// Sets the provider only. The server is bound later in ResolverPantalla, so a dataset added here
// must join the loop there too.
SClientDataSet* Remoto(QObject* Owner, const char* Name, const char* Provider) {
    auto* c = new SClientDataSet(Owner, QLatin1String(Name));
    c->SetProviderName(QLatin1String(Provider));
    return c;
}

} // namespace

TDtmNmTupex::TDtmNmTupex(QObject* AOwner) : QObject(AOwner) {
    setObjectName(QStringLiteral("DtmNmTupex"));
    CdsTerceros = Remoto(this, "CdsTerceros", "DtsTerceros");
    cdsMovContable = Remoto(this, "cdsMovContable", "DtsMovContable");
    cdsWebse = Remoto(this, "cdsWebse", "DtsWebse");
    // Has no provider and is left out of the server binding, unlike the three above: its rows are
    // filled in locally.
    CdsErrores = new db::TClientDataSet(this, QStringLiteral("CdsErrores"));

    // Parameters with their declared types; the statements the screen sets keep them.
    Parametros(CdsTerceros, {{"PSMCOD_EMPR", ftSmall}, {"PDTFEC_INGR", TFieldType::ftDate}});
    // ParametrosInterfaz also fills PSTEST_MOVI and PSMCOD_EMPR, which occur only in the statement
    // SentenciaInterfaz sets, so that call has to come first.
    Parametros(cdsMovContable, {{"PDTFEC_PROC", TFieldType::ftDate}});
    Parametros(cdsWebse, {{"PSMCOD_EMPR", ftSmall}, {"PSTTIP_SERV", ftText}});
    cdsWebse->SetSQL({QStringLiteral("SELECT * FROM GN_WEBSE"),
                      QStringLiteral("WHERE COD_EMPR = :PSMCOD_EMPR"),
                      QStringLiteral("AND TIP_SERV = :PSTTIP_SERV")});

    // Fields come before the report, because CrearReporte copies the field names of CdsErrores; in
    // the other order its list would be empty.
    CrearCampos();
    CrearReporte();

    CdsTerceros->AfterOpen = [this](db::TDataSet* d) { CdsTercerosAfterOpen(d); };
    cdsMovContable->AfterOpen = [this](db::TDataSet* d) { cdsMovContableAfterOpen(d); };
    cdsMovContable->BeforeOpen = [this](db::TDataSet* d) { cdsMovContableBeforeOpen(d); };
}

TDtmNmTupex::~TDtmNmTupex() {
    // The test keeps the destruction of one module from clearing a pointer that already refers to
    // another.
    if (DtmNmTupex == this) DtmNmTupex = nullptr;
}

void TDtmNmTupex::CrearCampos() {
    DeclararCampos(CdsTerceros, {
        {"COD_TERC", TFieldType::ftFloat, 0, u"Identificación", true, false, pfKey},
        {"DIG_VERI", ftSmall, 0, u"Dígito de Verificación", true},
        {"TIP_TERC", ftFixed, 1, u"Tipo de Tercero", true},
        {"NOM_TERC", ftFixed, 40, u"Nombre", true},
        {"APE_TERC", ftFixed, 40, u"Apellido", true},
        {"DIR_TERC", ftText, 100, u"Dirección"},
        {"TEL_TERC", ftFixed, 30, u"Teléfono", true},
    });
    // These match the columns of the movement statement: VAL_TRAN is the sum and the other
    // eighteen are the grouping columns. A new column has to be added here, in SentenciaInterfaz
    // and in AgrupacionMovimientos.
    DeclararCampos(cdsMovContable, {
        {"COD_IPRO", ftSmall, 0, u"Identificador de Proceso"},
        {"FEC_PROC", TFieldType::ftDateTime, 0, u"Fecha de Proceso"},
        {"COD_CONT", ftSmall, 0, u"Cód. Contabilización"},
        {"CAM_ADI1", ftFixed, 20, u"Adicional 1"},
        {"CAM_ADI2", ftFixed, 20, u"Adicional 2"},
        {"COD_CUEN", ftFixed, 30, u"Cuenta"},
        {"COD_TREL", ftFixed, 30, u"Tercero Relacionado"},
        {"CCO_RELA", ftFixed, 30, u"Centro Relacionado"},
        {"NAT_TRAN", ftFixed, 1, u"Naturaleza"},
        {"VAL_TRAN", TFieldType::ftFloat, 0, u"Valor", false, true},
        {"TIP_REGI", ftFixed, 2, u"Tipo de Registro"},
        {"CTA_CEOP", ftSmall, 0, u"Cuenta Centro de Operaciones"},
        {"CAM_ADI3", ftFixed, 20, u"Adicional 3"},
        {"CTA_UNES", ftSmall, 0, u"Unidad de Negocio"},
        {"SUB_CUE1", ftFixed, 20, u"Subcuenta 1"},
        {"SUB_CUE2", ftFixed, 20, u"Subcuenta 2"},
        {"SUB_CUE3", ftFixed, 20, u"Subcuenta 3"},
        {"SUB_CUE4", ftFixed, 20, u"Subcuenta 4"},
        {"SUB_CUE5", ftFixed, 20, u"Subcuenta 5"},
    });
    DeclararCampos(cdsWebse, {
        {"WES_WSDL", ftFixed, 100, nullptr},
        {"WES_URLU", ftText, 255, nullptr},
        {"WES_SERV", ftFixed, 100, nullptr, true},
        {"WES_PEUR", ftFixed, 100, nullptr, true},
        {"BDE_SERV", ftText, 50, nullptr},
        {"BDE_NOBD", ftText, 20, nullptr},
        {"BDE_USER", ftText, 20, nullptr},
        {"BDE_PASS", ftText, 20, nullptr},
    });
    // All are text, line number and level included. The report takes its field list from here, so
    // a field added to this list reaches it without further change.
    DeclararCampos(CdsErrores, {
        {"F_NRO_LINEA", ftText, 32, nullptr},
        {"F_TIPO_REG", ftText, 32, nullptr},
        {"F_SUBTIPO_REG", ftText, 32, nullptr},
        {"F_VERSION", ftText, 32, nullptr},
        {"F_NIVEL", ftText, 32, nullptr},
        {"F_VALOR", ftText, 255, nullptr},
        {"F_DETALLE", ftText, 255, nullptr},
    });
}

void TDtmNmTupex::CrearReporte() {
    frxReporte = new TGnReport(this, QStringLiteral("frxReporte"));
    QStringList errores;
    for (int i = 0; i < CdsErrores->Fields().Count(); ++i)
        errores << CdsErrores->Fields()[i]->FieldName();
    frxErrores = CrearDatosReporte(this, "frxErrores", "cdsErrores", CdsErrores, errores);
    // The company dataset belongs to the screen: bound when the screen hands itself over.
    frxDBEmpre = CrearDatosReporte(this, "frxDBEmpre", "cdsGnEmpre", nullptr,
                                   {QStringLiteral("NOM_EMPR"), QStringLiteral("NIT_EMPR"),
                                    QStringLiteral("BMP_REPO")});
    frxReporte->DataSets = {frxErrores, frxDBEmpre};
    frxReporte->PreviewOptions.Buttons = pbAllButtons;
    frxReporte->PreviewOptions.Zoom = 100;
    frxReporte->PrintToDefault = true;
    frxReporte->ScriptText.clear();
    // The template declares the variables (" Globales" and " Reporte") without values; they
    // are given the host framework's session values as the report asks for them, so the
    // footer's "Usuario: " line shows the user.
    frxReporte->LoadFromFile(QStringLiteral(":/reportes/frxReporte.json"));
    // Runs each time the report asks for a variable, so it gives the values of that moment, not
    // those at creation. The names compared are the template's and differ slightly from the
    // globals, as in gStCodUsua and gStCodiUsua. For any other name Value is left untouched.
    frxReporte->OnGetValue = [this](const QString& VarName, rtl::Variant& Value) {
        if (VarName == u"gStCodUsua") Value = rtl::Variant(gStCodiUsua);
        else if (VarName == u"gStNomProg") Value = rtl::Variant(gStNombProg);
        else if (VarName == u"gStDateFormat") Value = rtl::Variant(rtl::FormatSettings().ShortDateFormat);
        else if (VarName == u"gSmCodEmpr")
            Value = rtl::Variant(int32_t(FPantalla ? FPantalla->CodEmpr() : host::Application()->Tag()));
    };
}

// Lists every column of the movement statement outside the SUM, as SQL grouping requires. The same
// list is appended and later recognised by cdsMovContableBeforeOpen, so both uses change together.
const QStringList& TDtmNmTupex::AgrupacionMovimientos() {
    static const QStringList lines{
        QStringLiteral(" GROUP BY COD_IPRO,FEC_PROC,COD_CONT,"),
        QStringLiteral("CAM_ADI1,CAM_ADI2,COD_CUEN,"),
        QStringLiteral("COD_TREL,CCO_RELA,NAT_TRAN,"),
        QStringLiteral("TIP_REGI,CTA_CEOP,CAM_ADI3,"),
        QStringLiteral("CTA_UNES,"),
        QStringLiteral("SUB_CUE1,SUB_CUE2,SUB_CUE3,"),
        QStringLiteral("SUB_CUE4,SUB_CUE5"),
    };
    return lines;
}

// Attaches the screen and server, or lets go of both when Pantalla is null. The company dataset
// belongs to the screen, so the report must drop it along with FPantalla before the screen goes
// away.
void TDtmNmTupex::ResolverPantalla(TFrmNmTupex* Pantalla, db::IAppServer* Servidor) {
    FPantalla = Pantalla;
    frxDBEmpre->DataSet = Pantalla ? Pantalla->CdsGnEmpre : nullptr;
    for (SClientDataSet* c : {CdsTerceros, cdsMovContable, cdsWebse}) {
        // Closed while its server is still set, so no open dataset is left without one. When a
        // screen is given, the datasets are not closed here.
        if (!Pantalla) c->Close();
        c->SetRemoteServer(Pantalla ? Servidor : nullptr);
    }
}

TFrmNmTupex* TDtmNmTupex::Pantalla() const { return FPantalla; }

// Closing first makes Open run the query again with the new values instead of keeping the rows of
// the previous type.
void TDtmNmTupex::ConsultarWebse(const QString& pStTipServ) {
    cdsWebse->Close();
    // Without a screen the company code comes from the application's Tag, narrowed to 16 bits to
    // fit the Smallint parameter.
    const int16_t empresa =
        FPantalla ? FPantalla->CodEmpr() : int16_t(host::Application()->Tag());
    cdsWebse->Params().ParamByName(QStringLiteral("PSMCOD_EMPR")).SetAsSmallInt(empresa);
    cdsWebse->Params().ParamByName(QStringLiteral("PSTTIP_SERV")).SetAsString(pStTipServ);
    cdsWebse->Open();
}

void TDtmNmTupex::MostrarConteo(db::TDataSet* DataSet) {
    // Datasets can open while no screen is attached, or before its group box exists; the count is
    // then simply not shown.
    if (FPantalla && FPantalla->grbPpal)
        FPantalla->grbPpal->setTitle(QStringLiteral("Nro. Reg(%1)").arg(DataSet->RecordCount()));
}

void TDtmNmTupex::CdsTercerosAfterOpen(db::TDataSet* DataSet) {
    MostrarConteo(DataSet);
    // Comes after the count, so the title already shows the new number of records when the screen
    // checks its view.
    if (FPantalla) FPantalla->PrevalidarVista();
}

void TDtmNmTupex::cdsMovContableAfterOpen(db::TDataSet* DataSet) {
    MostrarConteo(DataSet);
    if (FPantalla) FPantalla->PrevalidarVista();
}

void TDtmNmTupex::cdsMovContableBeforeOpen(db::TDataSet* DataSet) {
    auto* c = qobject_cast<SClientDataSet*>(DataSet);
    if (!c) return;
    // The grouping goes after whatever conditions the statement carries, once: a statement
    // that already ends with it (opened again without being rebuilt) keeps the one it has.
    const QStringList& g = AgrupacionMovimientos();
    QStringList lines = c->SQL();
    // Compares the last seven lines with the grouping. The statement from SentenciaInterfaz has
    // eleven lines, so the first opening makes it eighteen and a second one finds the grouping and
    // leaves it alone. The size test comes first because a shorter statement has no such tail.
    if (lines.size() >= g.size() && lines.mid(lines.size() - g.size()) == g) return;
    lines.append(g);
    // Stored in the dataset itself, so EntradaCorrida sees the grouping only if the dataset has
    // been opened since its statement was set.
    c->SetSQL(lines);
}

// Indexes 0 to 2 share one dataset, so preparing one of them replaces the statement of the others.
// Any other index but 3 gives null, which callers must test for.
SClientDataSet* TDtmNmTupex::DatasetInterfaz(int pInIndice) const {
    if (pInIndice >= 0 && pInIndice < 3) return CdsTerceros;
    return pInIndice == 3 ? cdsMovContable : nullptr;
}

void TDtmNmTupex::SentenciaInterfaz(int pInIndice) {
    if (pInIndice >= 0 && pInIndice < 3) {
        CdsTerceros->Close();
        // The join gives a row for each matching contract; DISTINCT reduces a person with two
        // contracts since the date to one row.
        CdsTerceros->SetSQL({
            QStringLiteral("SELECT DISTINCT COD_TERC,DIG_VERI,TIP_TERC,NOM_TERC,"),
            QStringLiteral("       APE_TERC,DIR_TERC,TEL_TERC,DCE_MAIL"),
            QStringLiteral("  FROM GN_TERCE A,BI_EMPLE B, NM_CONTR C"),
            QStringLiteral(" WHERE A.COD_EMPR= B.COD_EMPR"),
            QStringLiteral("   AND A.COD_TERC = B.COD_EMPL"),
            QStringLiteral("   AND B.COD_EMPR = C.COD_EMPR"),
            QStringLiteral("   AND B.COD_EMPL = C.COD_EMPL"),
            QStringLiteral("   AND A.COD_EMPR = :PSMCOD_EMPR"),
            QStringLiteral("   AND C.FEC_INGR >= :PDTFEC_INGR"),
        });
    } else if (pInIndice == 3) {
        // Setting the statement afresh drops any grouping added by an earlier opening; the next
        // opening puts it back.
        cdsMovContable->Close();
        cdsMovContable->SetSQL({
            QStringLiteral("SELECT COD_IPRO,FEC_PROC,COD_CONT,"),
            QStringLiteral("CAM_ADI1,CAM_ADI2,COD_CUEN,"),
            QStringLiteral("COD_TREL,CCO_RELA,NAT_TRAN,"),
            QStringLiteral("SUM(VAL_TRAN) VAL_TRAN,TIP_REGI,"),
            QStringLiteral("CTA_CEOP,CAM_ADI3,CTA_UNES,"),
            QStringLiteral("SUB_CUE1,SUB_CUE2,SUB_CUE3,"),
            QStringLiteral("SUB_CUE4,SUB_CUE5"),
            QStringLiteral(" FROM NM_DNCMO"),
            QStringLiteral(" WHERE FEC_PROC = :PDTFEC_PROC"),
            QStringLiteral("AND EST_MOVI = :PSTEST_MOVI"),
            QStringLiteral("AND COD_EMPR = :PSMCOD_EMPR"),
        });
    }
}

// Call it after SentenciaInterfaz with the same index. An index outside 0 to 3 changes nothing, as
// there.
void TDtmNmTupex::ParametrosInterfaz(int pInIndice, int16_t pSmCodEmpr, rtl::TDateTime pDtFecha) {
    if (pInIndice >= 0 && pInIndice < 3) {
        db::TParams& p = CdsTerceros->Params();
        p.ParamByName(QStringLiteral("PSMCOD_EMPR")).SetAsSmallInt(pSmCodEmpr);
        // The time is removed because the query keeps dates from this one on: with 15:30 left in,
        // a contract dated that day at midnight would be missed.
        p.ParamByName(QStringLiteral("PDTFEC_INGR")).SetAsDate(rtl::DateOf(pDtFecha));
    } else if (pInIndice == 3) {
        db::TParams& p = cdsMovContable->Params();
        // This date is matched for equality, so a time of day would miss rows stored with the date
        // alone.
        p.ParamByName(QStringLiteral("PDTFEC_PROC")).SetAsDate(rtl::DateOf(pDtFecha));
        p.ParamByName(QStringLiteral("PSTEST_MOVI")).SetAsString(QStringLiteral("P"));
        p.ParamByName(QStringLiteral("PSMCOD_EMPR")).SetAsSmallInt(pSmCodEmpr);
    }
}

// On success cdsWebse stays open on the rows of type "C", so the caller can read them without
// another query. That replaces whatever ConsultarWebse had loaded before.
void TDtmNmTupex::ValidarWebse() {
    ConsultarWebse(QStringLiteral("C"));
    if (cdsWebse->IsEmpty())
        throw rtl::Exception(QStringLiteral("No hay datos parametrizados en VGnWebse de tipo \"C\""));
}

// The receiver reads the values by position, so their order is fixed. The date keeps its time
// here, unlike in ParametrosInterfaz, and an unknown index gives an unassigned value instead of an
// array.
rtl::Variant TDtmNmTupex::EntradaCorrida(int pInIndice, const QString& pStIdCorrida, int32_t pInConsecutivo,
                                         rtl::TDateTime pDtFecha) const {
    if (pInIndice >= 0 && pInIndice < 3)
        return rtl::VarArrayOf({gInSessionID, pStIdCorrida, CdsTerceros->SQLText(), pDtFecha});
    // The consecutive number goes in fourth place and moves the date to fifth, so this array has
    // five elements where the other has four.
    if (pInIndice == 3)
        return rtl::VarArrayOf({gInSessionID, pStIdCorrida, cdsMovContable->SQLText(), pInConsecutivo, pDtFecha});
    return rtl::Variant();
}
