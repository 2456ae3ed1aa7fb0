// The module's own connection: installation settings, session statements per driver, the
// conditional sections of the log statements, the log queries on a real SQLite database,
// and the server-version setting.
#include "library/UGnLibre.h"
#include "library/dbgnlibre.h"

#include "estacion.h"
#include "fechas.h"
#include "rtl/exceptions.h"
#include "tests/printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets its own temporary directory and a settings path inside it, passed in an
// environment variable. The module takes its settings when it is constructed, so a test calls
// Configurar before it creates Dtm; without that call no settings file exists and the defaults
// apply.
class Conexion : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Ini = Dir.filePath(QStringLiteral("gnlibre.ini"));
        qputenv("VARNEK_GNLIBRE_INI", Ini.toUtf8());
    }
    void TearDown() override {
        // The module goes first, while its settings variable and the directory with its database
        // file still exist.
        Dtm.reset();
        qunsetenv("VARNEK_GNLIBRE_INI");
        qunsetenv("VARNEK_GNLIBRE_PASSWORD");
    }
    // Replaces the whole file, so nothing from an earlier call survives. The file is closed when f
    // goes out of scope, before a module reads it. The assertion ends only this helper: the
    // calling test goes on.
    void Configurar(const QByteArray& texto) {
        QFile f(Ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto);
    }
    // A module whose connection is an SQLite file with the log tables.
    void ModuloSobreSQLite() {
        Configurar("[DBGnLibre]\nDriverName=sqlite\nDatabase=" +
                   Dir.filePath(QStringLiteral("gn.db")).toUtf8() + "\n");
        Dtm = std::make_unique<TDtmGnLibre>();
        // There is no explicit Open: the first ExecSQL connects. The primary key allows one row
        // for each company, session, user, program, error number and thread; the processing date
        // is not part of it.
        Dtm->DBGnLibre->ExecSQL(QStringLiteral(
            "CREATE TABLE GN_DLOGE (ACT_USUA VARCHAR(8) NOT NULL, ACT_HORA TIMESTAMP NOT NULL, "
            "ACT_ESTA CHAR(1) NOT NULL, COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, "
            "COD_USUA CHAR(8) NOT NULL, COD_PROG CHAR(8) NOT NULL, FEC_PROC TIMESTAMP NOT NULL, "
            "RMT_ERRO INTEGER NOT NULL, RMT_THRD INTEGER NOT NULL, TXT_ERRO TEXT, "
            "PRIMARY KEY (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, RMT_THRD))"));
        Dtm->DBGnLibre->ExecSQL(
            QStringLiteral("CREATE TABLE GN_PROGR (COD_PROG CHAR(8) PRIMARY KEY)"));
        Dtm->DBGnLibre->ExecSQL(QStringLiteral("INSERT INTO GN_PROGR VALUES ('VNmTupex')"));
    }
    // Fills the five key parameters that the insert and update queries share. The user goes as
    // "admin" while the row stores "ADMIN", so the row is found only because both statements
    // compare without regard to case. The update also needs PDT_FEC_PROC and PST_TXT_ERRO, which
    // its caller sets.
    void ClaveDelLog(SQuery* q) {
        q->ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
        q->ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetAsInteger(77);
        q->ParamByName(QStringLiteral("PST_COD_USUA")).SetAsString(QStringLiteral("admin"));
        q->ParamByName(QStringLiteral("PST_COD_PROG")).SetAsString(QStringLiteral("VNMTUPEX"));
        q->ParamByName(QStringLiteral("PIN_RMT_THRD")).SetAsInteger(3);
    }
    // Reads through a fresh query, so the answer is what the table holds and not what an open
    // dataset remembers. "?" stands for any row count but one, which is how a test sees that the
    // row is gone.
    QString TextoGuardado() {
        SQuery q;
        q.SetConnection(Dtm->DBGnLibre);
        q.SetSQL({QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE")});
        q.Open();
        return q.RecordCount() == 1 ? q.FieldByName(QStringLiteral("TXT_ERRO"))->AsString()
                                    : QStringLiteral("?");
    }

    QTemporaryDir Dir;
    QString Ini;
    std::unique_ptr<TDtmGnLibre> Dtm;
};

} // namespace

// The whole name is matched in any letter case: "MsSql" gives the two SQL Server statements, while
// "MSSQL2" and the empty name give an empty list.
TEST(Dialecto, SentenciasDeSesionPorControlador) {
    const QStringList mssql = {"SET NOCOUNT OFF", "SET DATEFORMAT dmy"};
    const QStringList ora = {"ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"};
    struct {
        const char* Driver;
        QStringList Sentencias;
    } casos[] = {{"MSSQL", mssql}, {"mssql", mssql}, {"MsSql", mssql}, {"ORA", ora},
                 {"ora", ora},     {"Ora", ora},     {"PG", {}},       {"SQLITE", {}},
                 {"", {}},         {"MSSQL2", {}}};
    for (const auto& c : casos)
        EXPECT_EQ(gnlibre::SentenciasDeSesion(QString::fromLatin1(c.Driver)), c.Sentencias)
            << c.Driver;
}

// One module serves all the drivers: each ResolveSQL call works from the stored text under the
// driver name of that moment. Nothing is opened, so no server is needed.
TEST_F(Conexion, SeccionesCondicionalesPorControlador) {
    Dtm = std::make_unique<TDtmGnLibre>();
    const QString ins =
        QStringLiteral("SELECT *\nFROM GN_DLOGE %1\nWHERE COD_EMPR = :PSM_COD_EMPR\n  AND RMT_LOGP "
                       "= :PIN_RMT_LOGP\n"
                       "  AND UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(RTRIM(LTRIM(:PST_COD_USUA)))\n"
                       "  AND UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(RTRIM(LTRIM(:PST_COD_PROG)))\n"
                       "  AND RMT_THRD = :PIN_RMT_THRD");
    // %1 and %2 take the SQL Server and Oracle sections, at most one of them filled. With both
    // empty the assignment is just the parameter, which replaces the text; with either one the old
    // text and a line break come before the new text.
    const QString upd = QStringLiteral(
        "UPDATE GN_DLOGE\nSET\nTXT_ERRO = %1\n           %2 :PST_TXT_ERRO\n"
        "WHERE (COD_EMPR = :PSM_COD_EMPR)\n  AND (RMT_LOGP = :PIN_RMT_LOGP)\n"
        "  AND (UPPER (COD_USUA) LIKE UPPER (:PST_COD_USUA))\n"
        "  AND (UPPER (COD_PROG) LIKE UPPER (:PST_COD_PROG))\n  AND (FEC_PROC = :PDT_FEC_PROC)\n"
        "  AND (RMT_THRD = :PIN_RMT_THRD)");
    const QString sqlServer =
        QStringLiteral("CAST(TXT_ERRO AS NVARCHAR(MAX)) +CHAR(13)+CHAR(10) + ");
    const QString oracle = QStringLiteral("TXT_ERRO || CHR(13)||CHR(10) || ");
    struct {
        const char* Driver;
        const char* Hint;
        QString Mssql, Ora;
    } casos[] = {{"MSSQL", "WITH (NOLOCK)", sqlServer, ""},
                 {"mssql", "WITH (NOLOCK)", sqlServer, ""},
                 {"ORA", "", "", oracle},
                 {"oRa", "", "", oracle},
                 {"PG", "", "", ""},
                 {"SQLITE", "", "", ""}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Driver);
        Dtm->DBGnLibre->SetDriverName(QString::fromLatin1(c.Driver));
        EXPECT_EQ(Dtm->DBGnLibre->ResolveSQL(Dtm->QryInsGnDloge->SQLText()),
                  ins.arg(QString::fromLatin1(c.Hint)))
            << c.Driver;
        EXPECT_EQ(Dtm->DBGnLibre->ResolveSQL(Dtm->QryUpdGnDloge->SQLText()),
                  upd.arg(c.Mssql, c.Ora))
            << c.Driver;
    }
    // The statements themselves are never edited.
    EXPECT_TRUE(Dtm->QryInsGnDloge->SQL()[1].contains(QStringLiteral("{IF MSSQL}")));
}

TEST_F(Conexion, AjustesDeLaInstalacion) {
    // No settings file: driver "MSSQL", nothing else, and no connection until first use.
    Dtm = std::make_unique<TDtmGnLibre>();
    EXPECT_EQ(Dtm->DBGnLibre->DriverName(), QStringLiteral("MSSQL"));
    EXPECT_TRUE(Dtm->DBGnLibre->Server().isEmpty() && Dtm->DBGnLibre->Database().isEmpty());
    EXPECT_FALSE(Dtm->DBGnLibre->LoginPrompt());
    EXPECT_FALSE(Dtm->DBGnLibre->HostTransaction());
    EXPECT_EQ(Dtm->DBGnLibre->IsolationLevel(), 0);
    EXPECT_FALSE(Dtm->DBGnLibre->Connected());

    Configurar(
        "[DBGnLibre]\nDriverName=ORA\nServer=srv01\nPort=1521\nDatabase=NOMINA\nUserName=varnek\n"
        "Params=ODBCDriver=FreeTDS;Options=X=1\n");
    Dtm = std::make_unique<TDtmGnLibre>();
    EXPECT_EQ(Dtm->DBGnLibre->DriverName(), QStringLiteral("ORA"));
    EXPECT_EQ(Dtm->DBGnLibre->Server(), QStringLiteral("srv01"));
    EXPECT_EQ(Dtm->DBGnLibre->Port(), 1521);
    EXPECT_EQ(Dtm->DBGnLibre->Database(), QStringLiteral("NOMINA"));
    EXPECT_EQ(Dtm->DBGnLibre->UserName(), QStringLiteral("varnek"));
    // The value is split at semicolons only: "ODBCDriver=FreeTDS;Options=X=1" gives two entries,
    // and the second keeps its inner equals sign.
    EXPECT_EQ(Dtm->DBGnLibre->Params(), QStringList({"ODBCDriver=FreeTDS", "Options=X=1"}));
    EXPECT_FALSE(Dtm->DBGnLibre->Connected());
}

TEST_F(Conexion, ArchivoDeClaveQueFalta) {
    Configurar("[DBGnLibre]\nDriverName=SQLITE\nDatabase=" +
               Dir.filePath(QStringLiteral("x.db")).toUtf8() +
               "\nPasswordFile=" + Dir.filePath(QStringLiteral("no-existe")).toUtf8() + "\n");
    Dtm = std::make_unique<TDtmGnLibre>(); // creating never connects, so never fails
    try {
        // The password file is read at opening, so its absence shows here. FAIL leaves the test at
        // once, and an exception of another type would get past the catch and fail the test too.
        Dtm->DBGnLibre->Open();
        FAIL() << "connected without its password";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("No se pudo leer el archivo de contraseña de la conexión DBGnLibre"));
    }
    EXPECT_FALSE(Dtm->DBGnLibre->Connected());
    // The environment's password is taken first.
    qputenv("VARNEK_GNLIBRE_PASSWORD", "s3creta");
    // The module is the same and the file is still missing: the password is looked up at each
    // opening, and the variable makes the file unnecessary.
    EXPECT_NO_THROW(Dtm->DBGnLibre->Open());
}

TEST_F(Conexion, ConsultasDelLogSobreSQLite) {
    ModuloSobreSQLite();
    EXPECT_TRUE(Dtm->DBGnLibre->Connected()); // connected on first use, with its session set-up
    Dtm->DBGnLibre->Close();

    // Program lookup: the form stored in GN_PROGR.
    Dtm->QryGnProgr->ParamByName(QStringLiteral("PSTCODPROG"))
        .SetAsString(QStringLiteral("vnmtupex"));
    Dtm->QryGnProgr->Open();
    EXPECT_TRUE(Dtm->DBGnLibre->Connected());
    ASSERT_EQ(Dtm->QryGnProgr->RecordCount(), 1);
    EXPECT_EQ(Dtm->QryGnProgr->FieldByName(QStringLiteral("COD_PROG"))->AsString().trimmed(),
              QStringLiteral("VNmTupex"));
    Dtm->QryGnProgr->Close();

    // The log row of one key: none yet, then inserted, then extended.
    SQuery* q = Dtm->QryInsGnDloge;
    ClaveDelLog(q);
    q->Open();
    EXPECT_EQ(q->RecordCount(), 0);
    // One variable serves both the row and the update's parameter, because the update compares
    // FEC_PROC for equality.
    const rtl::TDateTime proceso = F(2019, 3, 7);
    q->Append();
    q->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(QStringLiteral("ADMIN"));
    q->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(F(2019, 3, 7, 10, 30));
    q->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
    q->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(1);
    q->FieldByName(QStringLiteral("RMT_LOGP"))->SetAsInteger(77);
    q->FieldByName(QStringLiteral("COD_USUA"))->SetAsString(QStringLiteral("ADMIN"));
    q->FieldByName(QStringLiteral("COD_PROG"))->SetAsString(QStringLiteral("VNMTUPEX"));
    q->FieldByName(QStringLiteral("FEC_PROC"))->SetAsDateTime(proceso);
    q->FieldByName(QStringLiteral("RMT_ERRO"))->SetAsInteger(1);
    q->FieldByName(QStringLiteral("RMT_THRD"))->SetAsInteger(3);
    q->FieldByName(QStringLiteral("TXT_ERRO"))->SetAsString(QStringLiteral("<b>1</b>  primera"));
    q->Post();
    // The row is read back under the parameters set by ClaveDelLog, so finding it also proves that
    // "admin" matches the stored "ADMIN".
    q->Refresh();
    ASSERT_EQ(q->RecordCount(), 1);
    q->Edit();
    q->FieldByName(QStringLiteral("TXT_ERRO"))
        ->SetAsString(q->FieldByName(QStringLiteral("TXT_ERRO"))->AsString() +
                      QStringLiteral("\r\nsegunda"));
    q->Post();
    EXPECT_EQ(TextoGuardado(), QStringLiteral("<b>1</b>  primera\r\nsegunda"));

    // On a driver other than SQL Server and Oracle the new text replaces the stored one.
    SQuery* u = Dtm->QryUpdGnDloge;
    ClaveDelLog(u);
    u->ParamByName(QStringLiteral("PST_TXT_ERRO")).SetAsString(QStringLiteral("reemplazo"));
    u->ParamByName(QStringLiteral("PDT_FEC_PROC")).SetAsDateTime(proceso);
    u->ExecSQL();
    EXPECT_EQ(u->RowsAffected(), 1);
    EXPECT_EQ(TextoGuardado(), QStringLiteral("reemplazo"));

    // Another key touches nothing.
    u->ParamByName(QStringLiteral("PIN_RMT_THRD")).SetAsInteger(4);
    u->ExecSQL();
    EXPECT_EQ(u->RowsAffected(), 0);

    // q still shows the text from before the update, so this delete has to find its row although
    // the stored TXT_ERRO has changed since.
    q->Edit();
    q->Delete();
    EXPECT_EQ(TextoGuardado(), QStringLiteral("?"));
}

TEST_F(Conexion, ConsultaSinConexionYMarcadores) {
    Dtm = std::make_unique<TDtmGnLibre>();
    // A new module leaves this query without a connection until InicLog gives it one. Its
    // parameter list needs none, as it is built from the text alone.
    SQuery* t = Dtm->QryTemporal;
    t->SetSQL({QStringLiteral("SELECT * FROM GN_DLOGE WHERE COD_EMPR = :PSM_COD_EMPR"),
               QStringLiteral("  AND FEC_PROC = :PDT_FEC_PROC AND COD_EMPR <> :psm_cod_empr")});
    // A name counts once whatever its case: :PSM_COD_EMPR and :psm_cod_empr are one parameter,
    // kept at its first place, so index 1 is the date.
    ASSERT_EQ(t->Params().Count(), 2);
    EXPECT_EQ(t->Params()[1].Name(), QStringLiteral("PDT_FEC_PROC"));
    try {
        t->Open();
        FAIL() << "opened without a connection";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Falta la conexión de la consulta")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(t->Active());
}

// The answer is 65 whenever no whole number that fits 16 bits can be read. Section and key match
// in any letter case, a carriage return does not spoil the value, and a negative number in range
// is taken as it stands.
TEST(VersionMSSQL, LeeLaVersionDeLaEstacion) {
    struct {
        const char* Texto;
        int16_t Version;
    } casos[] = {
        {nullptr, 65},                                  // no settings file
        {"[FormatoFechaServidor]\nFormato=yyyy\n", 65}, // no section
        {"[VERSION]\nOTRA=80\n", 65},                   // no key
        {"[VERSION]\nMSSQL=80\n", 80},
        {"[version]\r\nmssql=120\r\n", 120},
        {"[VERSION]\nMSSQL=\n", 65},
        {"[VERSION]\nMSSQL=8.5\n", 65},
        {"[VERSION]\nMSSQL=ochenta\n", 65},
        {"[VERSION]\nMSSQL=-3\n", -3},
        {"[VERSION]\nMSSQL=32767\n", 32767},
        {"[VERSION]\nMSSQL=70000\n", 65}, // beyond 16 bits: not a version
    };
    // One module serves all the cases, so each call has to read the file again; a remembered first
    // answer would give 65 where 80 and 120 are expected.
    TDtmGnLibre dtm;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Texto ? c.Texto : "(sin archivo)");
        EstacionDePrueba e;
        if (c.Texto) e.Escribir(QStringLiteral("Varnek/Version/Textos.ini"), c.Texto);
        EXPECT_EQ(dtm.VersionMSSQL(), c.Version) << (c.Texto ? c.Texto : "(sin archivo)");
        // This can fail only for the case with a null text, where reading the version must not
        // leave a file behind. For the others !c.Texto is false and the file may exist.
        EXPECT_FALSE(rtl::FileExists(QStringLiteral("c:\\varnek\\version\\textos.ini")) && !c.Texto)
            << "never created";
    }
}

// The handler sends its driver's statements on the open session and lets their errors
// through. The session here is SQLite, which knows neither statement: the error names the
// first statement the handler sent.
TEST_F(Conexion, SesionTrasConectar) {
    ModuloSobreSQLite();
    ASSERT_TRUE(Dtm->DBGnLibre->Connected());
    struct {
        const char* Driver;
        const char* Primera;
    } casos[] = {{"MSSQL", "SET NOCOUNT OFF"},
                 {"mssql", "SET NOCOUNT OFF"},
                 {"ORA", "ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"},
                 {"Ora", "ALTER SESSION"},
                 {"PG", nullptr},
                 {"SQLITE", nullptr}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Driver);
        Dtm->DBGnLibre->SetDriverName(QString::fromLatin1(c.Driver)); // the open session stays
        if (!c.Primera) {
            EXPECT_NO_THROW(Dtm->DBGnLibreAfterConnect(Dtm->DBGnLibre)) << c.Driver;
            continue;
        }
        try {
            // The handler is called directly, because the session is already open and changing the
            // driver name does not reconnect it. ADD_FAILURE, unlike FAIL, lets the remaining
            // drivers run.
            Dtm->DBGnLibreAfterConnect(Dtm->DBGnLibre);
            ADD_FAILURE() << c.Driver << ": no statement sent";
        } catch (const rtl::EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.Primera)))
                << c.Driver << ": " << e.Message().toStdString();
        }
    }
    // The real driver name is back before the teardown closes the connection. The refused
    // statements must not have closed the session.
    Dtm->DBGnLibre->SetDriverName(QStringLiteral("SQLITE"));
    EXPECT_TRUE(Dtm->DBGnLibre->Connected());
}
