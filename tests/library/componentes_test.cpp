// The library data module as created: its components in order, their statements,
// parameters, persistent fields and settings, and its state fields.
#include "library/UGnLibre.h"
#include "tests/printers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using db::TFieldType;

namespace {

// Expected name and type of one statement parameter; its position in the list is its expected
// position in the statement's parameters.
struct Parametro {
    const char* Nombre;
    TFieldType Tipo;
};

// Compares parameters by position, so a change of order fails even when the names are all there.
// Every one must be an input parameter.
void ParametrosSon(const db::TParams& p, std::initializer_list<Parametro> esperados,
                   const char* donde) {
    // A fatal check returns from this helper only: it keeps the loop from indexing past the last
    // parameter, and the calling test goes on with its next check.
    ASSERT_EQ(p.Count(), int(esperados.size())) << donde;
    int i = 0;
    for (const Parametro& e : esperados) {
        EXPECT_EQ(p[i].Name(), QString::fromLatin1(e.Nombre)) << donde << " #" << i;
        EXPECT_EQ(p[i].DataType(), e.Tipo) << donde << " " << e.Nombre;
        EXPECT_EQ(p[i].ParamType(), db::TParamType::ptInput) << donde << " " << e.Nombre;
        ++i;
    }
}

// Expected definition of one persistent field. Tamano is 0 for numbers, dates and memos, and Clave
// says whether the field takes part in the row's key.
struct Campo {
    const char* Nombre;
    TFieldType Tipo;
    int Tamano;
    bool Requerido;
    bool Clave;
};

// Compares a dataset's fields by position with the expected list. Beyond the listed values, each
// field must be updatable and persistent, that is, defined with the component and not derived from
// an opened result.
void CamposSon(const db::TDataSet* ds, std::initializer_list<Campo> esperados) {
    ASSERT_EQ(ds->FieldCount(), int(esperados.size())) << ds->objectName().toStdString();
    int i = 0;
    for (const Campo& e : esperados) {
        const db::TField* f = ds->Fields()[i++];
        const std::string donde = ds->objectName().toStdString() + "." + e.Nombre;
        EXPECT_EQ(f->FieldName(), QString::fromLatin1(e.Nombre)) << donde;
        EXPECT_EQ(f->DataType(), e.Tipo) << donde;
        EXPECT_EQ(f->Size(), e.Tamano) << donde;
        EXPECT_EQ(f->Required(), e.Requerido) << donde;
        // ProviderFlags is a set of bits; only the key bit varies between fields, while the update
        // bit is required of all of them below.
        EXPECT_EQ(bool(f->ProviderFlags() & db::pfInKey), e.Clave) << donde;
        EXPECT_TRUE(f->ProviderFlags() & db::pfInUpdate) << donde;
        EXPECT_TRUE(f->IsPersistent()) << donde;
    }
}

// Creates a fresh module for each test, without opening a connection, so what is checked is the
// state that creation alone leaves.
class Modulo : public ::testing::Test {
  protected:
    void SetUp() override {
        // No installation settings: the connection keeps its defaults.
        qputenv("VARNEK_GNLIBRE_INI", Dir.filePath(QStringLiteral("ninguno.ini")).toUtf8());
        // The variable has to be set before this, so that creation already sees it. It names a
        // file that is never written into the temporary folder.
        Dtm = std::make_unique<TDtmGnLibre>(&Dueno);
    }
    void TearDown() override {
        // Deletes the module while its owner is still alive; a QObject that is deleted takes
        // itself off its parent's list, so the owner does not delete it again.
        Dtm.reset();
        // The environment belongs to the whole process, so a later test would otherwise inherit a
        // path into a folder that is about to be removed.
        qunsetenv("VARNEK_GNLIBRE_INI");
    }
    QTemporaryDir Dir;
    // Must stay declared before Dtm: members are destroyed in reverse order. If the owner went
    // first, it would delete the module as its child and the unique_ptr would delete it a second
    // time.
    QObject Dueno;
    std::unique_ptr<TDtmGnLibre> Dtm;
};

} // namespace

// Fixes the creation order, the names and the exact classes of the module's components.
TEST_F(Modulo, ComponentesEnSuOrden) {
    EXPECT_EQ(Dtm->objectName(), QStringLiteral("DtmGnLibre"));
    EXPECT_EQ(Dtm->parent(), &Dueno);
    const char* esperados[][2] = {{"QryPais", "SClientDataSet"},
                                  {"QryDpto", "SClientDataSet"},
                                  {"QryMpio", "SClientDataSet"},
                                  {"QryLoca", "SClientDataSet"},
                                  {"CdsRptErrores", "db::TClientDataSet"},
                                  {"RptErrores", "TGnReport"},
                                  {"frxDtsErrorres", "TGnReportDataSet"},
                                  {"frxDtsGnEmpre", "TGnReportDataSet"},
                                  {"CdsRptErrorAux", "db::TClientDataSet"},
                                  {"QryTemporal", "SQuery"},
                                  {"QryInsGnDloge", "SQuery"},
                                  {"DBGnLibre", "SDatabase"},
                                  {"QryUpdGnDloge", "SQuery"},
                                  {"QryGnProgr", "SQuery"},
                                  {"QryGnDloge", "SClientDataSet"},
                                  {"frxDtsGnDloge", "TGnReportDataSet"}};
    // Has to be fatal, because the loop runs to the module's count and would read past the end of
    // the table if there were more components than expected.
    ASSERT_EQ(Dtm->ComponentCount(), int(std::size(esperados)));
    for (int i = 0; i < Dtm->ComponentCount(); ++i) {
        QObject* c = Dtm->Components(i);
        EXPECT_EQ(c->objectName(), QString::fromLatin1(esperados[i][0])) << i;
        // The class name comes from Qt's meta-object, which includes the namespace; a class
        // without its own Q_OBJECT would report the name of its base.
        EXPECT_STREQ(c->metaObject()->className(), esperados[i][1]) << esperados[i][0];
        // The cast gives null for reports and the database, so only datasets are checked for being
        // closed.
        auto* ds = qobject_cast<db::TDataSet*>(c);
        if (ds) {
            EXPECT_FALSE(ds->Active()) << esperados[i][0];
        }
    }
    // The fields point at the components by the same names.
    EXPECT_EQ(Dtm->FindComponent(QStringLiteral("qryinsgndloge")), Dtm->QryInsGnDloge);
    EXPECT_EQ(Dtm->FindComponent(QStringLiteral("DBGnLibre")), Dtm->DBGnLibre);
}

// A new module knows no company, user, program or run, holds no borrowed query and is not
// connected.
TEST_F(Modulo, EstadoInicial) {
    EXPECT_EQ(Dtm->gSmCodigoEmpresa, 0);
    EXPECT_FALSE(Dtm->gBoBanderasAbierto);
    EXPECT_FALSE(Dtm->gBoIndErro);
    EXPECT_EQ(Dtm->gQrTemporalB, nullptr);
    EXPECT_TRUE(Dtm->gStCodUsua.isEmpty() && Dtm->gStCodProg.isEmpty());
    EXPECT_TRUE(Dtm->gStRptDefinicion.isEmpty() && Dtm->gStTituloRpt.isEmpty());
    EXPECT_EQ(Dtm->gDtFecProc, 0);
    EXPECT_EQ(Dtm->gInRmtLogP, 0);
    EXPECT_EQ(Dtm->gInRmtThrd, 0);
    EXPECT_TRUE(Dtm->gDataIB.IsEmpty());
    EXPECT_FALSE(Dtm->DBGnLibre->Connected());
    // The error list already has its single column defined before anything fills it.
    EXPECT_EQ(Dtm->CdsRptErrores->FieldDefs().Count(), 1);
}

// Checks the log queries as they are set up, before any of them runs.
TEST_F(Modulo, ConsultasDelLog) {
    // The {IF MSSQL} block is expected word for word: SQL() returns the text as written, with the
    // condition for the database engine not yet resolved.
    EXPECT_EQ(
        Dtm->QryInsGnDloge->SQL(),
        QStringList({"SELECT *", "FROM GN_DLOGE {IF MSSQL}WITH (NOLOCK){fi}",
                     "WHERE COD_EMPR = :PSM_COD_EMPR", "  AND RMT_LOGP = :PIN_RMT_LOGP",
                     "  AND UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(RTRIM(LTRIM(:PST_COD_USUA)))",
                     "  AND UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(RTRIM(LTRIM(:PST_COD_PROG)))",
                     "  AND RMT_THRD = :PIN_RMT_THRD"}));
    ParametrosSon(Dtm->QryInsGnDloge->Params(),
                  {{"PSM_COD_EMPR", TFieldType::ftSmallint},
                   {"PIN_RMT_LOGP", TFieldType::ftInteger},
                   {"PST_COD_USUA", TFieldType::ftString},
                   {"PST_COD_PROG", TFieldType::ftString},
                   {"PIN_RMT_THRD", TFieldType::ftInteger}},
                  "QryInsGnDloge");
    // Six columns form the key, among them the error number and the thread, so one run can hold
    // many rows. The error text is the only column that may be empty.
    CamposSon(Dtm->QryInsGnDloge, {{"ACT_USUA", TFieldType::ftString, 8, true, false},
                                   {"ACT_HORA", TFieldType::ftDateTime, 0, true, false},
                                   {"ACT_ESTA", TFieldType::ftFixedChar, 1, true, false},
                                   {"COD_EMPR", TFieldType::ftSmallint, 0, true, true},
                                   {"RMT_LOGP", TFieldType::ftInteger, 0, true, true},
                                   {"COD_USUA", TFieldType::ftFixedChar, 8, true, true},
                                   {"COD_PROG", TFieldType::ftFixedChar, 8, true, true},
                                   {"FEC_PROC", TFieldType::ftDateTime, 0, true, false},
                                   {"RMT_ERRO", TFieldType::ftInteger, 0, true, true},
                                   {"RMT_THRD", TFieldType::ftInteger, 0, true, true},
                                   {"TXT_ERRO", TFieldType::ftMemo, 0, false, false}});

    // Only the number of lines is fixed for the update; its wording is not compared, but a changed
    // parameter list would show up in the next check.
    EXPECT_EQ(Dtm->QryUpdGnDloge->SQL().size(), 10);
    ParametrosSon(Dtm->QryUpdGnDloge->Params(),
                  {{"PST_TXT_ERRO", TFieldType::ftString},
                   {"PSM_COD_EMPR", TFieldType::ftSmallint},
                   {"PIN_RMT_LOGP", TFieldType::ftInteger},
                   {"PST_COD_USUA", TFieldType::ftString},
                   {"PST_COD_PROG", TFieldType::ftString},
                   {"PDT_FEC_PROC", TFieldType::ftDateTime},
                   {"PIN_RMT_THRD", TFieldType::ftInteger}},
                  "QryUpdGnDloge");

    // SQLText joins the lines of the statement with line feeds, where SQL returns them as a list.
    EXPECT_EQ(Dtm->QryGnProgr->SQLText(),
              QStringLiteral(
                  "SELECT COD_PROG\nFROM GN_PROGR\nWHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)"));
    ParametrosSon(Dtm->QryGnProgr->Params(), {{"PSTCODPROG", TFieldType::ftString}}, "QryGnProgr");
    CamposSon(Dtm->QryGnProgr, {{"COD_PROG", TFieldType::ftFixedChar, 8, true, true}});

    // Bound to the module's connection at creation; the scratch query to nothing.
    for (SQuery* q : {Dtm->QryInsGnDloge, Dtm->QryUpdGnDloge, Dtm->QryGnProgr})
        EXPECT_EQ(q->Connection(), Dtm->DBGnLibre) << q->objectName().toStdString();
    EXPECT_EQ(Dtm->QryTemporal->Connection(), nullptr);
    EXPECT_TRUE(Dtm->QryTemporal->SQL().isEmpty());
    // Every query starts with company 0 and with debugging and statement logging off, including
    // the scratch query that has no connection.
    for (SQuery* q : {Dtm->QryTemporal, Dtm->QryInsGnDloge, Dtm->QryUpdGnDloge, Dtm->QryGnProgr})
        EXPECT_TRUE(q->Company() == 0 && !q->DebugMode() && !q->LogStatements());
}

// Covers the datasets behind the error report and the four lookups of countries and their
// territorial divisions.
TEST_F(Modulo, DatasetsDelReporteYDeLaDivision) {
    // This dataset is fed through a named provider, so it has no statement of its own, only
    // parameters.
    EXPECT_EQ(Dtm->QryGnDloge->ProviderName(), QStringLiteral("DtsPGnDloge"));
    EXPECT_TRUE(Dtm->QryGnDloge->SQL().isEmpty());
    ParametrosSon(Dtm->QryGnDloge->Params(),
                  {{"PSM_COD_EMPR", TFieldType::ftSmallint},
                   {"PIN_RMT_LOGP", TFieldType::ftInteger},
                   {"PST_COD_PROG", TFieldType::ftString}},
                  "QryGnDloge");
    // The same log table seen for reading: no field is part of a key, and the thread and the ACT_
    // columns are left out. The parameters above do not include the user either.
    CamposSon(Dtm->QryGnDloge, {{"COD_EMPR", TFieldType::ftSmallint, 0, true, false},
                                {"RMT_LOGP", TFieldType::ftInteger, 0, true, false},
                                {"COD_USUA", TFieldType::ftFixedChar, 8, true, false},
                                {"COD_PROG", TFieldType::ftFixedChar, 8, true, false},
                                {"FEC_PROC", TFieldType::ftDateTime, 0, true, false},
                                {"RMT_ERRO", TFieldType::ftInteger, 0, true, false},
                                {"TXT_ERRO", TFieldType::ftMemo, 0, false, false}});
    // The field definitions are kept apart from the persistent fields, so their number is checked
    // as well.
    EXPECT_EQ(Dtm->QryGnDloge->FieldDefs().Count(), 7);
    CamposSon(Dtm->CdsRptErrores, {{"TXT_ERRO", TFieldType::ftString, 1024, false, false}});
    CamposSon(Dtm->CdsRptErrorAux, {{"TEX_EROR", TFieldType::ftMemo, 0, false, false}});

    // Expected link between each report dataset and its source. The user name differs from the
    // component name: frxDtsErrorres is known as CdsRptErrores. The company one starts without a
    // source, with its aliases already in place.
    struct {
        TGnReportDataSet* R;
        const char* Usuario;
        db::TDataSet* Ds;
        QStringList Alias;
    } reportes[] = {
        {Dtm->frxDtsErrorres, "CdsRptErrores", Dtm->CdsRptErrores, {"TXT_ERRO"}},
        {Dtm->frxDtsGnEmpre,
         "QryGnEmpre",
         nullptr,
         {"NOM_EMPR", "NIT_EMPR", "PAI_EMPR", "BMP_REPO"}},
        {Dtm->frxDtsGnDloge,
         "QryGnDloge",
         Dtm->QryGnDloge,
         {"COD_EMPR", "RMT_LOGP", "COD_USUA", "COD_PROG", "FEC_PROC", "RMT_ERRO", "TXT_ERRO"}}};
    for (const auto& r : reportes) {
        SCOPED_TRACE(r.Usuario);
        EXPECT_EQ(r.R->UserName, QString::fromLatin1(r.Usuario));
        // A null source is a valid expectation here, for the company dataset.
        EXPECT_EQ(r.R->DataSet.data(), r.Ds) << r.Usuario;
        EXPECT_EQ(r.R->FieldAliases, r.Alias) << r.Usuario;
    }
    // The report's datasets by their user names, in order.
    QStringList usuarios;
    for (const auto& r : Dtm->RptErrores->DataSets) usuarios << r->UserName;
    // This order is not that of creation: frxDtsGnEmpre is created before frxDtsGnDloge, but comes
    // after it in the report.
    EXPECT_EQ(usuarios, QStringList({"CdsRptErrores", "QryGnDloge", "QryGnEmpre"}));
    EXPECT_TRUE(Dtm->QryGnDloge->Company() == 0 && !Dtm->QryGnDloge->SAuditFields());

    // Expected statement, filter and number of persistent fields for each level. Departments,
    // municipalities and localities share the table gn_divip and are told apart by which codes are
    // zero: department 5 with municipality 0 is a department, municipality 1 with locality 0 a
    // municipality. QryLoca has 0 because it defines no fields.
    struct {
        SClientDataSet* Q;
        const char* Sentencia;
        const char* Filtro;
        int Campos;
    } division[] = {
        {Dtm->QryPais, "select * from gn_paise", "cod_pais > 0", 8},
        {Dtm->QryDpto, "select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0",
         "cod_dpto > 0", 3},
        {Dtm->QryMpio,
         "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0",
         "cod_mpio > 0", 4},
        {Dtm->QryLoca, "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0",
         "cod_loca > 0", 0}};
    for (const auto& d : division) {
        const std::string n = d.Q->objectName().toStdString();
        // One line each, repeated blanks included.
        EXPECT_EQ(d.Q->SQL(), QStringList({QString::fromLatin1(d.Sentencia)})) << n;
        // The filter drops what the statement lets through: a row with department 0 and
        // municipality 0 passes the select of QryDpto, but not cod_dpto > 0.
        EXPECT_EQ(d.Q->Filter(), QString::fromLatin1(d.Filtro)) << n;
        // The filter is active from creation, so nobody has to switch it on after opening.
        EXPECT_TRUE(d.Q->Filtered()) << n;
        EXPECT_EQ(d.Q->FieldCount(), d.Campos) << n;
        EXPECT_TRUE(d.Q->Company() == 0 && !d.Q->SAuditFields()) << n;
    }
    // In these lookups no field is required or part of a key, unlike in the log queries.
    CamposSon(Dtm->QryPais, {{"cod_pais", TFieldType::ftSmallint, 0, false, false},
                             {"nom_pais", TFieldType::ftString, 40, false, false},
                             {"abr_pais", TFieldType::ftString, 8, false, false},
                             {"ind_pais", TFieldType::ftInteger, 0, false, false},
                             {"cod_mone", TFieldType::ftSmallint, 0, false, false},
                             {"act_usua", TFieldType::ftString, 8, false, false},
                             {"act_hora", TFieldType::ftDateTime, 0, false, false},
                             {"act_esta", TFieldType::ftString, 1, false, false}});
    // The fields follow their own order, not that of the select, which begins with cod_pais.
    CamposSon(Dtm->QryDpto, {{"cod_dpto", TFieldType::ftSmallint, 0, false, false},
                             {"nom_mpio", TFieldType::ftString, 30, false, false},
                             {"cod_pais", TFieldType::ftSmallint, 0, false, false}});
    CamposSon(Dtm->QryMpio, {{"cod_pais", TFieldType::ftSmallint, 0, false, false},
                             {"cod_dpto", TFieldType::ftSmallint, 0, false, false},
                             {"cod_mpio", TFieldType::ftSmallint, 0, false, false},
                             {"nom_mpio", TFieldType::ftString, 30, false, false}});
    // The department's name sits in nom_mpio, the column municipalities also use, so the label is
    // what tells the user which one it is.
    struct { db::TDataSet* Ds; const char* Campo; const char* Etiqueta; } etiquetas[] = {
        {Dtm->QryPais, "cod_pais", "Pais"},
        {Dtm->QryPais, "nom_pais", "Nombre Pais"},
        {Dtm->QryDpto, "nom_mpio", "Nombre Departamento"}};
    for (const auto& e : etiquetas)
        EXPECT_EQ(e.Ds->FieldByName(QString::fromLatin1(e.Campo))->DisplayLabel(), QString::fromLatin1(e.Etiqueta))
            << e.Campo;
}
