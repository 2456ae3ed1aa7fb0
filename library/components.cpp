// The library data module: its components, in the order they are created, with their
// statements, parameters, persistent fields, filters and settings.
#include "library/UGnLibre.h"
#include "library/camposdeclarados.h"
#include "library/dbgnlibre.h"

#include <QTimer>

using db::TFieldType;
using db::TParamType;

// The constructor below does not assign this pointer. The destructor resets it only when it still
// refers to the module being destroyed, so destroying a second instance leaves a pointer to the
// first one intact.
TDtmGnLibre* DtmGnLibre = nullptr;

namespace {

// The default flags of TCampoDeclarado plus pfInKey. The struct is filled by position, so a field
// that uses it must also spell out Requerido and SoloLectura, hence the "true, false, kClave"
// endings below.
constexpr db::TProviderFlags kClave = db::pfInUpdate | db::pfInWhere | db::pfInKey;

// Clear drops any parameter the collection already holds, so the list must name the complete set.
// All are created as inputs with no value, which the caller has to assign before running the
// statement.
void Parametros(db::TParams& p, std::initializer_list<std::pair<const char*, TFieldType>> lista) {
    p.Clear();
    for (const auto& [nombre, tipo] : lista)
        p.CreateParam(tipo, QString::fromLatin1(nombre), TParamType::ptInput);
}

// Sets up a lookup query with company 0 and audit fields off. The filter is switched on at once
// and works on top of the WHERE of the statement, so a row must pass both to be seen.
SClientDataSet* Consulta(QObject* owner, const char* nombre, const char* sentencia,
                         const char* filtro) {
    auto* q = new SClientDataSet(owner, QString::fromLatin1(nombre));
    q->SetSQL({QString::fromLatin1(sentencia)});
    q->SetCompany(0);
    q->SetSAuditFields(false);
    q->SetFilter(QString::fromLatin1(filtro));
    q->SetFiltered(true);
    return q;
}

// Each element of the list becomes one line of the statement. The connection may be null when the
// database component does not exist yet; it must then be set before the query is opened.
SQuery* ConsultaLocal(QObject* owner, const char* nombre, SDatabase* db,
                      std::initializer_list<const char*> lineas) {
    auto* q = new SQuery(owner, QString::fromLatin1(nombre));
    QStringList sql;
    for (const char* l : lineas)
        sql << QString::fromLatin1(l);
    q->SetConnection(db);
    q->SetSQL(sql);
    return q;
}

} // namespace

// The order of creation matters where one component is handed to another: a dataset must exist
// before its report link, and DBGnLibre before the queries that receive it. Members read before
// they are assigned would pass on an indeterminate pointer.
TDtmGnLibre::TDtmGnLibre(QObject* AOwner) : db::TComponent(AOwner, QStringLiteral("DtmGnLibre")) {
    QryPais = Consulta(this, "QryPais", "select * from gn_paise", "cod_pais > 0");
    DeclararCampos(QryPais, {{"cod_pais", TFieldType::ftSmallint, 0, u"Pais"},
                             {"nom_pais", TFieldType::ftString, 40, u"Nombre Pais"},
                             {"abr_pais", TFieldType::ftString, 8, nullptr},
                             {"ind_pais", TFieldType::ftInteger, 0, nullptr},
                             {"cod_mone", TFieldType::ftSmallint, 0, nullptr},
                             {"act_usua", TFieldType::ftString, 8, nullptr},
                             {"act_hora", TFieldType::ftDateTime, 0, nullptr},
                             {"act_esta", TFieldType::ftString, 1, nullptr}});
    // gn_divip keeps several levels in one table, and a zero code marks the higher level. With
    // pais 1, dpto 5, mpio 0 the row is a department and its name comes in nom_mpio; dpto 0, mpio
    // 0 passes the statement but is dropped by the filter.
    QryDpto = Consulta(this, "QryDpto", "select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0",
                       "cod_dpto > 0");
    DeclararCampos(QryDpto, {{"cod_dpto", TFieldType::ftSmallint, 0, nullptr},
                             {"nom_mpio", TFieldType::ftString, 30, u"Nombre Departamento"},
                             {"cod_pais", TFieldType::ftSmallint, 0, nullptr}});
    // The level below: mpio above zero with loca 0. A row 1, 5, 3, 0 appears here, while 1, 5, 3,
    // 2 belongs to QryLoca.
    QryMpio = Consulta(this, "QryMpio",
                       "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   "
                       "cod_mpio  >  0 and cod_loca = 0",
                       "cod_mpio > 0");
    DeclararCampos(QryMpio, {{"cod_pais", TFieldType::ftSmallint, 0, nullptr},
                             {"cod_dpto", TFieldType::ftSmallint, 0, nullptr},
                             {"cod_mpio", TFieldType::ftSmallint, 0, nullptr},
                             {"nom_mpio", TFieldType::ftString, 30, nullptr}});
    // Unlike the three lookups above, this one gets no persistent fields here.
    QryLoca = Consulta(this, "QryLoca",
                       "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where "
                       "cod_loca > 0",
                       "cod_loca > 0");

    // The error lines of the report: a field definition and its persistent field; the
    // in-memory table is created by the log writer.
    CdsRptErrores = new db::TClientDataSet(this, QStringLiteral("CdsRptErrores"));
    // The name, type and length 1024 are repeated in the persistent field below, and the name
    // again in the frxDtsErrorres list; change them together.
    CdsRptErrores->FieldDefs().Add(QStringLiteral("TXT_ERRO"), TFieldType::ftString, 1024);
    DeclararCampos(CdsRptErrores, {{"TXT_ERRO", TFieldType::ftString, 1024, nullptr}});

    RptErrores = new TGnReport(this, QStringLiteral("RptErrores"));
    RptErrores->LoadFromFile(QStringLiteral(":/reportes/RptErrores.json"));
    // The lambda keeps a bare pointer to this module, so the report must not ask for values once
    // the module is gone.
    RptErrores->OnGetValue = [this](const QString& VarName, rtl::Variant& Value) { RptErroresGetValue(VarName, Value); };
    frxDtsErrorres = CrearDatosReporte(this, "frxDtsErrorres", "CdsRptErrores", CdsRptErrores, {"TXT_ERRO"});
    // Linked with no dataset, because this constructor creates no QryGnEmpre; only the user name
    // and the four field names are fixed here.
    frxDtsGnEmpre = CrearDatosReporte(this, "frxDtsGnEmpre", "QryGnEmpre", nullptr,
                                      {"NOM_EMPR", "NIT_EMPR", "PAI_EMPR", "BMP_REPO"});

    // The field is spelled TEX_EROR, not TXT_ERRO as in the other error datasets, and it is a memo
    // without the 1024 limit of CdsRptErrores.
    CdsRptErrorAux = new db::TClientDataSet(this, QStringLiteral("CdsRptErrorAux"));
    DeclararCampos(CdsRptErrorAux, {{"TEX_EROR", TFieldType::ftMemo, 0, nullptr}});

    // Created bare: its statement and connection must be set before each use that depends on them.
    QryTemporal = new SQuery(this, QStringLiteral("QryTemporal"));

    // In spite of its name the statement is a SELECT, giving the log lines of one run, user,
    // program and thread. Trimming and upper-casing both sides lets a stored code padded to 8
    // characters, such as "ANA     ", match "ana". The connection is null because DBGnLibre is
    // created further down.
    QryInsGnDloge = ConsultaLocal(
        this, "QryInsGnDloge", nullptr,
        {"SELECT *", "FROM GN_DLOGE {IF MSSQL}WITH (NOLOCK){fi}", "WHERE COD_EMPR = :PSM_COD_EMPR",
         "  AND RMT_LOGP = :PIN_RMT_LOGP", "  AND UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(RTRIM(LTRIM(:PST_COD_USUA)))",
         "  AND UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(RTRIM(LTRIM(:PST_COD_PROG)))", "  AND RMT_THRD = :PIN_RMT_THRD"});
    Parametros(QryInsGnDloge->Params(), {{"PSM_COD_EMPR", TFieldType::ftSmallint},
                                         {"PIN_RMT_LOGP", TFieldType::ftInteger},
                                         {"PST_COD_USUA", TFieldType::ftString},
                                         {"PST_COD_PROG", TFieldType::ftString},
                                         {"PIN_RMT_THRD", TFieldType::ftInteger}});
    // Six fields carry kClave and so identify a row: company, run, user, program, error number and
    // thread. FEC_PROC is required but is not part of the key, and TXT_ERRO alone may be left
    // empty.
    DeclararCampos(QryInsGnDloge, {{"ACT_USUA", TFieldType::ftString, 8, nullptr, true},
                                   {"ACT_HORA", TFieldType::ftDateTime, 0, nullptr, true},
                                   {"ACT_ESTA", TFieldType::ftFixedChar, 1, nullptr, true},
                                   {"COD_EMPR", TFieldType::ftSmallint, 0, nullptr, true, false, kClave},
                                   {"RMT_LOGP", TFieldType::ftInteger, 0, nullptr, true, false, kClave},
                                   {"COD_USUA", TFieldType::ftFixedChar, 8, nullptr, true, false, kClave},
                                   {"COD_PROG", TFieldType::ftFixedChar, 8, nullptr, true, false, kClave},
                                   {"FEC_PROC", TFieldType::ftDateTime, 0, nullptr, true},
                                   {"RMT_ERRO", TFieldType::ftInteger, 0, nullptr, true, false, kClave},
                                   {"RMT_THRD", TFieldType::ftInteger, 0, nullptr, true, false, kClave},
                                   {"TXT_ERRO", TFieldType::ftMemo, 0, nullptr}});

    // The module's own connection: driver "MSSQL" unless the installation says otherwise;
    // it connects when first needed.
    DBGnLibre = new SDatabase(this, QStringLiteral("DBGnLibre"));
    gnlibre::ConfigurarDBGnLibre(*DBGnLibre);
    // Hooked before anything here opens the connection, since a handler attached later would miss
    // the first connect.
    DBGnLibre->AfterConnect = [this](db::TSQLConnection* c) { DBGnLibreAfterConnect(c); };
    QryInsGnDloge->SetConnection(DBGnLibre);

    // Appends to the stored text instead of replacing it: "A" plus a new "B" becomes "A", CR LF,
    // "B". The SQL Server branch casts first because the old text types do not accept the +
    // operator. The parameter stands after both conditional sections, so the two dialects share
    // it. RMT_ERRO is not tested: the rows are chosen by run, user, program, time and thread, and
    // FEC_PROC must equal the stored value.
    QryUpdGnDloge = ConsultaLocal(
        this, "QryUpdGnDloge", DBGnLibre,
        {"UPDATE GN_DLOGE", "SET",
         "TXT_ERRO = {IF MSSQL}CAST(TXT_ERRO AS NVARCHAR(MAX)) +CHAR(13)+CHAR(10) + {fi}",
         "           {IF ORA}TXT_ERRO || CHR(13)||CHR(10) || {fi} :PST_TXT_ERRO",
         "WHERE (COD_EMPR = :PSM_COD_EMPR)", "  AND (RMT_LOGP = :PIN_RMT_LOGP)",
         "  AND (UPPER (COD_USUA) LIKE UPPER (:PST_COD_USUA))",
         "  AND (UPPER (COD_PROG) LIKE UPPER (:PST_COD_PROG))", "  AND (FEC_PROC = :PDT_FEC_PROC)",
         "  AND (RMT_THRD = :PIN_RMT_THRD)"});
    Parametros(QryUpdGnDloge->Params(), {{"PST_TXT_ERRO", TFieldType::ftString},
                                         {"PSM_COD_EMPR", TFieldType::ftSmallint},
                                         {"PIN_RMT_LOGP", TFieldType::ftInteger},
                                         {"PST_COD_USUA", TFieldType::ftString},
                                         {"PST_COD_PROG", TFieldType::ftString},
                                         {"PDT_FEC_PROC", TFieldType::ftDateTime},
                                         {"PIN_RMT_THRD", TFieldType::ftInteger}});

    // Looks a program code up regardless of case; an empty result means GN_PROGR has no such code.
    // The parameter is PSTCODPROG, without the underscores used in the other statements.
    QryGnProgr = ConsultaLocal(this, "QryGnProgr", DBGnLibre,
                               {"SELECT COD_PROG", "FROM GN_PROGR", "WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)"});
    Parametros(QryGnProgr->Params(), {{"PSTCODPROG", TFieldType::ftString}});
    DeclararCampos(QryGnProgr, {{"COD_PROG", TFieldType::ftFixedChar, 8, nullptr, true, false, kClave}});

    // Has no statement of its own: rows come through the provider named here. It takes company,
    // run and program, but neither user nor thread, so its parameters differ from those of
    // QryInsGnDloge.
    QryGnDloge = new SClientDataSet(this, QStringLiteral("QryGnDloge"));
    QryGnDloge->SetProviderName(QStringLiteral("DtsPGnDloge"));
    QryGnDloge->SetCompany(0);
    QryGnDloge->SetSAuditFields(false);
    Parametros(QryGnDloge->Params(), {{"PSM_COD_EMPR", TFieldType::ftSmallint},
                                      {"PIN_RMT_LOGP", TFieldType::ftInteger},
                                      {"PST_COD_PROG", TFieldType::ftString}});
    // These definitions mirror the persistent fields declared after them in name, type, size and
    // required flag, so a change to one list must be made in the other.
    QryGnDloge->FieldDefs().Add(QStringLiteral("COD_EMPR"), TFieldType::ftSmallint, 0, true);
    QryGnDloge->FieldDefs().Add(QStringLiteral("RMT_LOGP"), TFieldType::ftInteger, 0, true);
    QryGnDloge->FieldDefs().Add(QStringLiteral("COD_USUA"), TFieldType::ftFixedChar, 8, true);
    QryGnDloge->FieldDefs().Add(QStringLiteral("COD_PROG"), TFieldType::ftFixedChar, 8, true);
    QryGnDloge->FieldDefs().Add(QStringLiteral("FEC_PROC"), TFieldType::ftDateTime, 0, true);
    QryGnDloge->FieldDefs().Add(QStringLiteral("RMT_ERRO"), TFieldType::ftInteger, 0, true);
    QryGnDloge->FieldDefs().Add(QStringLiteral("TXT_ERRO"), TFieldType::ftMemo);
    DeclararCampos(QryGnDloge, {{"COD_EMPR", TFieldType::ftSmallint, 0, nullptr, true},
                                {"RMT_LOGP", TFieldType::ftInteger, 0, nullptr, true},
                                {"COD_USUA", TFieldType::ftFixedChar, 8, nullptr, true},
                                {"COD_PROG", TFieldType::ftFixedChar, 8, nullptr, true},
                                {"FEC_PROC", TFieldType::ftDateTime, 0, nullptr, true},
                                {"RMT_ERRO", TFieldType::ftInteger, 0, nullptr, true},
                                {"TXT_ERRO", TFieldType::ftMemo, 0, nullptr}});
    // Must follow the creation of QryGnDloge, whose pointer it receives. The names listed are the
    // ones declared on that dataset.
    frxDtsGnDloge =
        CrearDatosReporte(this, "frxDtsGnDloge", "QryGnDloge", QryGnDloge,
                          {"COD_EMPR", "RMT_LOGP", "COD_USUA", "COD_PROG", "FEC_PROC", "RMT_ERRO", "TXT_ERRO"});

    // The report's datasets by their user names.
    RptErrores->DataSets = {frxDtsErrorres, frxDtsGnDloge, frxDtsGnEmpre};
}

TDtmGnLibre::~TDtmGnLibre() {
    EscribirEsperaSinFallar();
    delete gQrTemporalB;  // no component: left by a flags run that was not closed
    if (DtmGnLibre == this) DtmGnLibre = nullptr;
}
