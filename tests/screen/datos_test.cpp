// The interface data module on its own: the layout of its datasets as the server and the
// grid see it, and the Siesa error document loaded into CdsErrores.
#include "db/providerflags.h"
#include "host/sclientdataset.h"
#include "library/reportlinks.h"
#include "rtl/exceptions.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using db::TFieldType;
constexpr TFieldType ftF = TFieldType::ftFixedChar, ftS = TFieldType::ftString,
                     ftI = TFieldType::ftSmallint, ftD = TFieldType::ftFloat;

// One expected column. The defaults describe the common case, neither required nor read-only nor
// part of the key, so a table row spells out just its departures from that.
struct TCampoEsperado {
    const char* Nombre;
    TFieldType Tipo;
    int Tamano;
    const char* Etiqueta;  // nullptr: none (the name shows)
    bool Requerido = false, SoloLectura = false, Clave = false;
};

// Compares by position, so the order of the columns counts as much as their properties. The two
// traces name the dataset and the field in a failure message.
void Comparar(const db::TDataSet& Ds, std::initializer_list<TCampoEsperado> Esperados) {
    SCOPED_TRACE(Ds.objectName().toStdString());
    // A different count ends this function before the loop can index past the last field; the
    // calling test goes on with its next dataset.
    ASSERT_EQ(Ds.Fields().Count(), int(Esperados.size()));
    int i = 0;
    for (const TCampoEsperado& e : Esperados) {
        const db::TField& f = *Ds.Fields()[i++];
        SCOPED_TRACE(e.Nombre);
        EXPECT_EQ(f.FieldName(), QString::fromLatin1(e.Nombre));
        EXPECT_EQ(f.DataType(), e.Tipo);
        EXPECT_EQ(f.Size(), e.Tamano);
        // A field without a label of its own shows its name, which is what nullptr in the table
        // stands for. The labels are read as UTF-8 because they contain accents.
        EXPECT_EQ(f.DisplayLabel(), e.Etiqueta ? QString::fromUtf8(e.Etiqueta) : f.FieldName());
        EXPECT_EQ(f.Required(), e.Requerido);
        EXPECT_EQ(f.ReadOnly(), e.SoloLectura);
        // The key flag varies by field, whereas the two flags below are expected on every column,
        // even on a read-only one such as VAL_TRAN.
        EXPECT_EQ(bool(f.ProviderFlags() & db::pfInKey), e.Clave);
        EXPECT_TRUE(f.ProviderFlags() & db::pfInUpdate);
        EXPECT_TRUE(f.ProviderFlags() & db::pfInWhere);
    }
}

TEST(DtmNmTupex, DatasetsProvidersParametersAndFields) {
    TDtmNmTupex d;
    EXPECT_EQ(d.objectName(), "DtmNmTupex");
    EXPECT_EQ(d.CdsTerceros->ProviderName(), "DtsTerceros");
    EXPECT_EQ(d.cdsMovContable->ProviderName(), "DtsMovContable");
    EXPECT_EQ(d.cdsWebse->ProviderName(), "DtsWebse");
    // No provider: the rows of this dataset come from a document file and not from the server.
    EXPECT_EQ(d.CdsErrores->ProviderName(), "");
    EXPECT_EQ(d.cdsWebse->SQL(), QStringList({"SELECT * FROM GN_WEBSE", "WHERE COD_EMPR = :PSMCOD_EMPR",
                                              "AND TIP_SERV = :PSTTIP_SERV"}));
    // Params is a reference to the dataset's own list, so the loop inspects the live parameters.
    // Names and types are matched by position.
    const struct {
        db::TParams& Params;
        QStringList Nombres;
        std::vector<TFieldType> Tipos;
    } parametros[] = {
        {d.CdsTerceros->Params(), {"PSMCOD_EMPR", "PDTFEC_INGR"}, {ftI, TFieldType::ftDate}},
        {d.cdsMovContable->Params(), {"PDTFEC_PROC"}, {TFieldType::ftDate}},
        {d.cdsWebse->Params(), {"PSMCOD_EMPR", "PSTTIP_SERV"}, {ftI, ftS}},
    };
    for (const auto& p : parametros) {
        SCOPED_TRACE(p.Nombres.join(u',').toStdString());
        ASSERT_EQ(p.Params.Count(), p.Nombres.size());
        for (int i = 0; i < p.Params.Count(); ++i) {
            EXPECT_EQ(p.Params[i].Name(), p.Nombres[i]);
            EXPECT_EQ(p.Params[i].DataType(), p.Tipos[size_t(i)]);
        }
    }
    // The movements' text parameter comes with the screen's statement, and keeps the date's type.
    d.cdsMovContable->SetSQL({"SELECT 1 FROM NM_DNCMO WHERE FEC_PROC = :PDTFEC_PROC", "AND EST_MOVI = :PSTEST_MOVI"});
    EXPECT_EQ(d.cdsMovContable->Params().ParamByName("PDTFEC_PROC").DataType(), TFieldType::ftDate);
    EXPECT_NE(d.cdsMovContable->Params().FindParam("PSTEST_MOVI"), nullptr);

    // The trailing flags read as required, read-only, key: COD_TERC has true, false, true, so it
    // is required, writable and the single key column in these tables.
    Comparar(*d.CdsTerceros, {{"COD_TERC", ftD, 0, "Identificación", true, false, true},
                              {"DIG_VERI", ftI, 0, "Dígito de Verificación", true},
                              {"TIP_TERC", ftF, 1, "Tipo de Tercero", true},
                              {"NOM_TERC", ftF, 40, "Nombre", true},
                              {"APE_TERC", ftF, 40, "Apellido", true},
                              {"DIR_TERC", ftS, 100, "Dirección"},
                              {"TEL_TERC", ftF, 30, "Teléfono", true}});
    // Just VAL_TRAN departs from the defaults, with false, true: not required, but read-only.
    Comparar(*d.cdsMovContable, {{"COD_IPRO", ftI, 0, "Identificador de Proceso"},
                                 {"FEC_PROC", TFieldType::ftDateTime, 0, "Fecha de Proceso"},
                                 {"COD_CONT", ftI, 0, "Cód. Contabilización"},
                                 {"CAM_ADI1", ftF, 20, "Adicional 1"},
                                 {"CAM_ADI2", ftF, 20, "Adicional 2"},
                                 {"COD_CUEN", ftF, 30, "Cuenta"},
                                 {"COD_TREL", ftF, 30, "Tercero Relacionado"},
                                 {"CCO_RELA", ftF, 30, "Centro Relacionado"},
                                 {"NAT_TRAN", ftF, 1, "Naturaleza"},
                                 {"VAL_TRAN", ftD, 0, "Valor", false, true},
                                 {"TIP_REGI", ftF, 2, "Tipo de Registro"},
                                 {"CTA_CEOP", ftI, 0, "Cuenta Centro de Operaciones"},
                                 {"CAM_ADI3", ftF, 20, "Adicional 3"},
                                 {"CTA_UNES", ftI, 0, "Unidad de Negocio"},
                                 {"SUB_CUE1", ftF, 20, "Subcuenta 1"},
                                 {"SUB_CUE2", ftF, 20, "Subcuenta 2"},
                                 {"SUB_CUE3", ftF, 20, "Subcuenta 3"},
                                 {"SUB_CUE4", ftF, 20, "Subcuenta 4"},
                                 {"SUB_CUE5", ftF, 20, "Subcuenta 5"}});
    // No labels are set, so the names themselves are expected as display labels; two of the
    // columns are required.
    Comparar(*d.cdsWebse, {{"WES_WSDL", ftF, 100, nullptr},
                           {"WES_URLU", ftS, 255, nullptr},
                           {"WES_SERV", ftF, 100, nullptr, true},
                           {"WES_PEUR", ftF, 100, nullptr, true},
                           {"BDE_SERV", ftS, 50, nullptr},
                           {"BDE_NOBD", ftS, 20, nullptr},
                           {"BDE_USER", ftS, 20, nullptr},
                           {"BDE_PASS", ftS, 20, nullptr}});
    // Every column is text, the line number included, which is why the tests compare line numbers
    // as strings.
    Comparar(*d.CdsErrores, {{"F_NRO_LINEA", ftS, 32, nullptr},
                             {"F_TIPO_REG", ftS, 32, nullptr},
                             {"F_SUBTIPO_REG", ftS, 32, nullptr},
                             {"F_VERSION", ftS, 32, nullptr},
                             {"F_NIVEL", ftS, 32, nullptr},
                             {"F_VALOR", ftS, 255, nullptr},
                             {"F_DETALLE", ftS, 255, nullptr}});
}

/// A packet file with the given text fields and rows.
QString Documento(const QString& Carpeta, const QString& Nombre, const QStringList& Campos,
                  const std::vector<QStringList>& Filas) {
    // The field definitions must be in place before CreateDataSet, which builds the empty dataset
    // from them. F_VALOR gets 32 characters here against 255 in CdsErrores, so the loads in the
    // test below also show that a narrower column is accepted.
    db::TClientDataSet c;
    for (const QString& n : Campos) c.FieldDefs().Add(n, TFieldType::ftString, n == "F_DETALLE" ? 255 : 32);
    c.CreateDataSet();
    for (const QStringList& fila : Filas) {
        c.Append();
        // Values are paired with fields by position, so a row needs at least as many values as
        // there are names in Campos.
        for (int i = 0; i < Campos.size(); ++i) c.FieldByName(Campos[i])->SetAsString(fila[i]);
        c.Post();
    }
    const QString archivo = Carpeta + "/" + Nombre;
    c.SaveToFile(archivo);
    return archivo;
}

TEST(DtmNmTupex, ErrorDocumentReplacesTheErrorsAndAForeignLayoutIsRefused) {
    QTemporaryDir dir;
    TDtmNmTupex d;
    const QStringList siete{"F_NRO_LINEA", "F_TIPO_REG", "F_SUBTIPO_REG", "F_VERSION",
                            "F_NIVEL",     "F_VALOR",    "F_DETALLE"};
    d.CdsErrores->LoadFromFile(Documento(dir.path(), "dos.xml", siete,
                                         {{"2", "0200", "00", "02", "1", "800123", "Tercero no existe"},
                                          {"3", "0200", "00", "02", "1", "", "Teléfono vacío"}}));
    ASSERT_EQ(d.CdsErrores->RecordCount(), 2);
    // Moves to the second row, whose accented text must survive the trip through the file.
    d.CdsErrores->Last();
    EXPECT_EQ(d.CdsErrores->FieldByName("F_DETALLE")->AsString(), "Teléfono vacío");
    EXPECT_EQ(d.CdsErrores->Fields().Count(), 7);

    // The first document had two rows and this one has one. A count of 1 and not 3 shows that
    // loading replaces the earlier rows instead of adding to them.
    d.CdsErrores->LoadFromFile(
        Documento(dir.path(), "uno.xml", siete, {{"9", "0350", "01", "01", "2", "x", "Cuenta inválida"}}));
    ASSERT_EQ(d.CdsErrores->RecordCount(), 1);
    EXPECT_EQ(d.CdsErrores->FieldByName("F_NRO_LINEA")->AsString(), "9");

    // The layout shares F_DETALLE with the expected one, and a partial match must still be
    // refused.
    const QString ajeno = Documento(dir.path(), "ajeno.xml", {"LINEA", "F_DETALLE"}, {{"1", "otro"}});
    EXPECT_THROW(d.CdsErrores->LoadFromFile(ajeno), rtl::Exception);
    // The refused load must leave the dataset as it was: still open, with the single row of the
    // previous document.
    ASSERT_TRUE(d.CdsErrores->Active());
    EXPECT_EQ(d.CdsErrores->RecordCount(), 1);
    EXPECT_EQ(d.CdsErrores->FieldByName("F_DETALLE")->AsString(), "Cuenta inválida");
}

TEST(DtmNmTupex, ReportComponentsAndTheCompanyDatasetOfTheScreen) {
    TDtmNmTupex d;
    ASSERT_NE(d.frxReporte, nullptr);
    EXPECT_EQ(d.frxReporte->Name(), "frxReporte");
    EXPECT_EQ(d.frxReporte->PreviewOptions.Buttons, pbAllButtons);
    EXPECT_EQ(d.frxReporte->PreviewOptions.Zoom, 100);
    EXPECT_TRUE(d.frxReporte->PrintToDefault);
    EXPECT_TRUE(d.frxReporte->ScriptText.isEmpty());
    ASSERT_EQ(d.frxReporte->DataSets.size(), 2);
    // The component's name and the name the report knows it by differ: frxErrores appears there as
    // "cdsErrores". Both are checked, since they can be changed independently.
    const struct {
        TGnReportDataSet* Componente;
        const char* Nombre;
        const char* Usuario;
    } datos[] = {{d.frxErrores, "frxErrores", "cdsErrores"}, {d.frxDBEmpre, "frxDBEmpre", "cdsGnEmpre"}};
    for (const auto& e : datos) {
        SCOPED_TRACE(e.Nombre);
        ASSERT_NE(e.Componente, nullptr);
        EXPECT_EQ(e.Componente->Name(), e.Nombre);
        EXPECT_EQ(e.Componente->UserName, e.Usuario);
        EXPECT_TRUE(d.frxReporte->DataSets.contains(e.Componente));
    }
    EXPECT_EQ(d.frxErrores->DataSet, d.CdsErrores);
    // One alias for each of the seven columns of CdsErrores; a column added to the dataset needs
    // one here too.
    EXPECT_EQ(d.frxErrores->FieldAliases.size(), 7);
    EXPECT_TRUE(d.frxDBEmpre->FieldAliases.contains("BMP_REPO"));

    // Two categories, their captions with a leading blank, the names only.
    ASSERT_EQ(d.frxReporte->Variables.size(), 2);
    EXPECT_EQ(d.frxReporte->Variables[0].Category, " Globales");
    EXPECT_EQ(d.frxReporte->Variables[1].Category, " Reporte");
    EXPECT_EQ(d.frxReporte->VariableNames(" Globales"),
              QStringList({"gStCodUsua", "gStDateFormat", "gStNomProg"}));
    EXPECT_EQ(d.frxReporte->VariableNames(" Reporte"), QStringList({"gSmCodEmpr"}));
    // The leading blank is part of the category's name, so looking it up without the blank finds
    // nothing.
    EXPECT_TRUE(d.frxReporte->VariableNames("Globales").isEmpty());

    // The company dataset is the screen's: bound while the screen exists, forgotten after.
    EXPECT_EQ(d.frxDBEmpre->DataSet, nullptr);
    // The screen is built without arguments, so the global has to point to this module first for
    // the screen to bind its company dataset to it.
    DtmNmTupex = &d;
    {
        // The inner block destroys the screen while the module lives on, which lets the test
        // observe both the binding and its removal.
        TFrmNmTupex pantalla;
        ASSERT_NE(pantalla.CdsGnEmpre, nullptr);
        EXPECT_EQ(d.frxDBEmpre->DataSet, pantalla.CdsGnEmpre);
    }
    // The link must be cleared when the screen goes, because the dataset it pointed to belonged to
    // the screen. The link to CdsErrores stays, as that dataset is the module's own.
    EXPECT_EQ(d.frxDBEmpre->DataSet, nullptr);
    EXPECT_EQ(d.frxErrores->DataSet, d.CdsErrores);
}

} // namespace
