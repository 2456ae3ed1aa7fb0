// The server's logins, methods and providers on a real database with the demo data.
#include "appserver/basicmethods.h"
#include "appserver/companies.h"
#include "appserver/knownstatements.h"
#include "appserver/readonly.h"
#include "appserver/sqlcheck.h"
#include "appserver/sqlitebind.h"
#include "db/datapacket.h"
#include "db/param.h"
#include "db/sqlerror.h"
#include "remote/callpresence.h"
#include "remote/errors.h"
#include "rtl/datetime.h"
#include "serverfixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <sqlite3.h>

namespace {

using rtl::Variant;
using servertest::Server;

// The one text expected for a wrong password, an unknown user and an inactive user alike. Tests
// compare it by equality, so a reply that told these cases apart would fail them.
const QString kRefused = QStringLiteral("Usuario o contraseña no válidos");

// Picks a clean-up statement by its position, without a bounds check. The tests depend on the
// order of that list: 1 clears GN_LOGPR and 2 clears GN_RGPRO, so reordering it breaks them.
QString Statement(int i) { return appserver::CleanupStatements()[i]; }

TEST_F(Server, LoginIsRefusedAlikeForEveryWrongCredentialAndSessionsExpire) {
    // BAJA copies DEMO's hash, so the demo password is right for it too. Only the state 'I' in
    // ACT_ESTA can make its login fail.
    Srv->Database().Exec(QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, TIP_USUA, NOM_USUA, HAS_CLAV, ACT_ESTA)"
                                        " SELECT 'BAJA', TIP_USUA, NOM_USUA, HAS_CLAV, 'I' FROM GN_USUAR WHERE COD_USUA = 'DEMO'"));
    // In order: the password in other letter case, a null password, an unknown user, an inactive
    // user with the right password, and an empty user.
    const std::pair<const char*, QString> wrong[] = {
        {"DEMO", QStringLiteral("Demo")}, {"DEMO", QString()}, {"NADIE", Settings.DemoPassword},
        {"BAJA", Settings.DemoPassword}, {"", QString()},
    };
    for (const auto& [user, password] : wrong) {
        try {
            Srv->Login(QString::fromLatin1(user), password, QStringLiteral("prueba"));
            ADD_FAILURE() << "login accepted for " << user;
        } catch (const remote::ELoginRefused& e) {
            EXPECT_EQ(e.Message(), kRefused);
        }
    }
    // The password is kept only as a salted hash.
    QSqlQuery q = Srv->Database().Exec(QStringLiteral("SELECT HAS_CLAV FROM GN_USUAR WHERE COD_USUA = 'DEMO'"));
    ASSERT_TRUE(q.next());
    // Only the scheme prefix is checked, because the salt makes the rest of the text differ from
    // one hash to the next.
    EXPECT_TRUE(q.value(0).toString().startsWith(u"pbkdf2-sha256$"));
    EXPECT_FALSE(q.value(0).toString().contains(Settings.DemoPassword));

    std::vector<Variant> none;
    EXPECT_THROW(Srv->Invoke(QStringLiteral("no-es-una-sesion"), QStringLiteral("BuscarFechaServidor"), none),
                 remote::ESessionError);
    // This closes the fixture's own session, so nothing later in this test may call the server
    // with it. A closed session gives the same exception type as one that never existed.
    Srv->Logout(Session);
    EXPECT_THROW(Srv->Invoke(Session, QStringLiteral("BuscarFechaServidor"), none), remote::ESessionError);
    // A session table apart from the server's, so the zero idle limit touches no other login. The
    // 2 ms sleep makes sure that some time has passed before Touch compares it with the limit.
    appserver::TSessions idle(0);  // every pause is too long
    const auto s = idle.Open(QStringLiteral("DEMO"), QStringLiteral("A"), QString());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_THROW(idle.Touch(s.Id), remote::ESessionError);
    // The number is taken from the id text alone, so it can still be read after the session has
    // expired.
    EXPECT_EQ(appserver::SessionNumber(s.Id) > 0, true);
}

TEST_F(Server, FailedLoginsWaitThenLockByUserAndAddressTogether) {
    // The throttle is part of the settings handed over at construction, so this needs a second
    // server. It shares the fixture's database settings and therefore the same users and
    // passwords.
    appserver::ServerSettings s = Settings;
    s.LoginThrottle = {3, 6, 2, 100};  // 3 free, then 100 ms doubling, 6 lock for 2 s
    appserver::TServer srv(s);
    // Turns a login into a text that can be compared: empty when accepted, the refusal's message
    // otherwise. Another exception type is not caught and fails the test.
    const auto login = [&](const QString& password, const char* peer, const char* user = "DEMO") {
        try {
            srv.Login(QString::fromLatin1(user), password, QString::fromLatin1(peer));
            return QString();
        } catch (const remote::ELoginRefused& e) {
            return e.Message();
        }
    };
    // The two texts part at the punctuation after "fallidos": a wait goes on with a semicolon, a
    // lock with a colon. This is why a lock never matches the waits prefix and the patient loop
    // ends on it instead of spinning.
    const QString good = Settings.DemoPassword, waits = QStringLiteral("Demasiados intentos de ingreso fallidos; "),
                  locked = QStringLiteral("Demasiados intentos de ingreso fallidos: el ingreso está bloqueado");
    // Tries until the wait is over; the answer of the first attempt that is checked.
    const auto patient = [&](const QString& password, const char* peer) {
        // Polls every 20 ms and returns the first answer that is not a wait. The attempts turned
        // away while waiting must not count as failures, or the six-failure lock would come before
        // the sixth checked password.
        QString r;
        while ((r = login(password, peer)).startsWith(waits)) QThread::msleep(20);
        return r;
    };
    EXPECT_EQ(login(good, "10.0.0.1"), QString());  // the user's own address

    // One address: three failures, then even the right password waits; then a lock.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login(QStringLiteral("x"), "10.0.0.2"), kRefused);
    // This must run within the 100 ms that follow the third failure. The remaining fraction of a
    // second is announced as 1 whole second.
    EXPECT_TRUE(login(good, "10.0.0.2").startsWith(waits + QStringLiteral("intente de nuevo en 1 segundo")));
    EXPECT_EQ(login(good, "10.0.0.1"), QString());  // the real user is not held
    // Failures four, five and six from this address, each tried once the previous wait is over.
    // With the three above they reach the limit of 6, so the next login meets the lock.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(patient(QStringLiteral("x"), "10.0.0.2"), kRefused);
    EXPECT_TRUE(login(good, "10.0.0.2").startsWith(locked));
    EXPECT_TRUE(login(good, "10.0.0.2", "OTRO").startsWith(locked));  // the address, for every user

    // Failures from many addresses hold the user at none of the others, not even at a new one.
    for (const char* peer : {"10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4", "10.0.1.5", "10.0.1.6"})
        EXPECT_EQ(patient(QStringLiteral("x"), peer), kRefused);
    // Six failures in all for DEMO, one at each address, would reach the lock limit if they were
    // added up by user. The right password still enters from an address not seen before.
    EXPECT_EQ(login(good, "10.0.2.1"), QString());
    EXPECT_EQ(login(good, "10.0.0.1"), QString());
    // The user's failures at one address wait there only; a success there starts them again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login(QStringLiteral("x"), "10.0.3.1", "DEMO"), kRefused);
    EXPECT_TRUE(login(good, "10.0.3.1").startsWith(waits));
    EXPECT_EQ(login(good, "10.0.3.2"), QString());
    // An empty answer here means the login was accepted once the wait ran out, with no lock in
    // between.
    EXPECT_EQ(patient(good, "10.0.3.1"), QString());
    // A lock ends.
    QThread::msleep(2100);
    // The 2100 ms pause is just longer than the 2 s lock, so the address locked earlier can log in
    // again.
    EXPECT_EQ(login(good, "10.0.0.2"), QString());
}

TEST_F(Server, LoginAnswersTheUsersTypeAndTheSessionKeepsIt) {
    // The password is set for "ope1" and the login below uses " OPE1 ", so the user name has to
    // match regardless of letter case and outer blanks.
    appserver::SetUserPassword(Srv->Database(), QStringLiteral("ope1"), QStringLiteral("C"), QStringLiteral("clave"),
                               Settings.PasswordIterations);
    const struct {
        const char* User;
        QString Password;
        const char* Type;
    } users[] = {{"demo", Settings.DemoPassword, "A"}, {" OPE1 ", QStringLiteral("clave"), "C"}};
    for (const auto& u : users) {
        const remote::TLoginAnswer a = Srv->LoginUser(QString::fromLatin1(u.User), u.Password, QStringLiteral("prueba"));
        EXPECT_EQ(a.UserType, QString::fromLatin1(u.Type)) << u.User;
        // The type is read back through the session id, which shows that the server holds it and
        // the client need not send it again.
        EXPECT_EQ(Srv->Sessions().Touch(a.Session).UserType, QString::fromLatin1(u.Type)) << u.User;
    }
}

TEST_F(Server, ReadProvidersRunOneReadOnlySelectAndNothingElse) {
    const long long companies = Count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE"));
    db::TParams none;
    // Each text is tried with three providers, 14 by 3 calls. Some are less plain than they look:
    // in 'a'' the doubled quote is an escaped one, so the literal never closes and swallows the
    // DELETE; query_to_xml joins the table name from two pieces at run time, so searching the text
    // for GN_USUAR finds nothing.
    const char* refused[] = {
        "DELETE FROM GN_EMPRE",
        "  delete from gn_empre where 1 = 1",
        "UPDATE GN_EMPRE SET NOM_EMPR = 'X'",
        "SELECT 1; DELETE FROM GN_EMPRE",
        "SELECT COD_EMPR FROM GN_EMPRE; SELECT 2",
        "WITH d AS (DELETE FROM GN_EMPRE RETURNING COD_EMPR) SELECT * FROM d",
        "SELECT * FROM GN_USUAR",
        "select cod_usua from \"gn_usuar\"",
        "SELECT 'a'';DELETE FROM GN_EMPRE",
        "SELECT 1 /* sin cerrar",
        "DROP TABLE GN_EMPRE",
        "SELECT query_to_xml('select * from gn_' || 'usuar', true, true, '')",
        "SELECT set_config('search_path', 'pg_catalog', false)",
        "",
    };
    for (const char* sql : refused)
        for (const char* provider : {"DtsPTemporal", "DtsTerceros", "DtsGnEmpre"})
            EXPECT_THROW(Srv->GetRecords(Session, QString::fromLatin1(provider), QString::fromLatin1(sql), none),
                         remote::EProviderError)
                << provider << ": " << sql;
    // An exception alone would not prove that nothing ran. The unchanged count shows that no
    // DELETE took effect before its refusal.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")), companies);
    // Renaming the table makes the database itself fail the select, so the error is the engine's
    // and not a refusal by the provider. ADD_FAILURE does not leave the test, so the name is put
    // back afterwards in either case.
    Srv->Database().Exec(QStringLiteral("ALTER TABLE GN_PAISE RENAME TO GN_PAISX"));
    try {
        Srv->GetRecords(Session, QStringLiteral("DtsPTemporal"), QStringLiteral("select * from gn_paise"), none);
        ADD_FAILURE();
    } catch (const remote::EProviderError& e) {
        // The database's own words reach the caller.
        EXPECT_TRUE(e.Message().startsWith(u"Error en el proveedor DtsPTemporal: ")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(u"gn_paise", Qt::CaseInsensitive)) << e.Message().toStdString();
    }
    Srv->Database().Exec(QStringLiteral("ALTER TABLE GN_PAISX RENAME TO GN_PAISE"));
    // An unknown provider name raises the same exception type as a refused statement.
    EXPECT_THROW(Srv->GetRecords(Session, QStringLiteral("DtsNoExiste"), QStringLiteral("SELECT 1"), none),
                 remote::EProviderError);
}

// Past the known statements, the SQLite reader still calls only the allowed functions.
TEST_F(Server, TheSqliteReaderCallsOnlyTheAllowedFunctions) {
    if (!Srv->Database().LocalFile()) GTEST_SKIP() << "SQLite only";
    db::TParams none;
    // Calls the database object directly, without session or provider, so the statement meets the
    // reader's own checks. Returns an empty text when the statement ran, otherwise the error
    // message.
    const auto refusal = [&](const char* sql) {
        try {
            Srv->Database().ReadOnlyPacket(QString::fromLatin1(sql), none, appserver::TCompanyScope{{1, 2}});
            return QString();
        } catch (const rtl::Exception& e) {
            return e.Message();
        }
    };
    // The function is given in upper case, as the refusal names it, whatever its spelling in the
    // statement. The second row quotes the name as an identifier, which is still a call.
    const struct {
        const char* Sql;
        const char* Function;
    } refused[] = {
        {"SELECT fts3_tokenizer('simple')", "FTS3_TOKENIZER"},
        {"SELECT \"fts3_tokenizer\"('simple')", "FTS3_TOKENIZER"},
        {"SELECT load_extension('/tmp/x.so')", "LOAD_EXTENSION"},
        {"SELECT NOM_EMPR FROM GN_EMPRE WHERE 1 = randomblob(9)", "RANDOMBLOB"},
        {"SELECT sqlite_version()", "SQLITE_VERSION"},
    };
    // The whole message is compared, so a statement that failed for another reason, such as a
    // function the engine does not know, would not pass as a refusal.
    for (const auto& r : refused)
        EXPECT_EQ(refusal(r.Sql), appserver::FunctionRefusal(r.Function)) << r.Sql;
    // What reading statements use still runs.
    const char* allowed[] = {
        "SELECT UPPER(TRIM(NOM_EMPR)) N, COUNT(*) C FROM GN_EMPRE GROUP BY UPPER(TRIM(NOM_EMPR))",
        "WITH t(n) AS (SELECT COD_EMPR FROM GN_EMPRE) SELECT MAX(n) FROM t",
        "SELECT CAST(COD_EMPR AS VARCHAR(10)) C FROM GN_EMPRE WHERE EXISTS (SELECT 1 FROM GN_TERCE)",
        "SELECT COALESCE(SUM(COD_EMPR), 0) S FROM (SELECT COD_EMPR FROM GN_EMPRE) x",
        "SELECT NOM_EMPR FROM GN_EMPRE WHERE NOM_EMPR LIKE '%a%' AND LTRIM(RTRIM(NIT_EMPR)) <> ''",
    };
    // Comparing with an empty text instead of a boolean makes a failure print the reason the
    // reader gave.
    for (const char* sql : allowed) EXPECT_EQ(refusal(sql), QString()) << sql;
}

TEST_F(Server, AStatementStopsWhenItsClientHasGone) {
    QElapsedTimer clock;
    clock.start();
    // Plays a client that is there for the first 300 ms and then gone. The scope must stay alive
    // while the statement runs, since the presence callback is consulted only under it.
    remote::TClientPresenceScope present([&] { return clock.elapsed() < 300; });
    db::TParams none;
    try {
        // The recursion has no ending condition and COUNT has to read all of it before giving a
        // row, so a finished result cannot arrive before the client is taken as gone.
        Srv->Database().ReadOnlyPacket(
            QStringLiteral("WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r)"
                           " SELECT COUNT(*) AS N FROM r"),
            none, appserver::TCompanyScope{{1}});
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("La consulta se detuvo porque el cliente ya no espera la respuesta"));
    }
    // A loose upper bound: the stop should come soon after 300 ms, and the rest leaves room for a
    // slow machine.
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(Server, TheSqliteReaderHasTheEnginesOwnHardening) {
    if (!Srv->Database().LocalFile()) GTEST_SKIP() << "SQLite only";
    // Takes the connection used for reading, since the switches checked here belong to a single
    // SQLite connection and say nothing about another one.
    QSqlDatabase reader = Srv->Database().Reader();
    sqlite3* h = appserver::SqliteHandle(reader);
    ASSERT_TRUE(h);
    const struct {
        int Option, Value;
    } switches[] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                    {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
                    {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                    {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0}};
    for (const auto& s : switches) {
        // Passing -1 as the new value asks SQLite for the current state without changing it.
        // Starting v at -1 makes an option the library does not recognise fail too, because v
        // would then stay untouched.
        int v = -1;
        sqlite3_db_config(h, s.Option, -1, &v);
        EXPECT_EQ(v, s.Value) << s.Option;
    }
    // The engine's authorizer refuses a function even past the checks made before it.
    db::TParams none;
    try {
        appserver::SqliteReadOnlyQueries(reader, {QStringLiteral("SELECT fts3_tokenizer('simple')")}, none);
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), appserver::FunctionRefusal(QStringLiteral("FTS3_TOKENIZER")));
    }
}

TEST_F(Server, PreviewStatementReturnsTypedPacketWithBoundParameters) {
    db::TParams p;
    // The names carry their prefix and must equal those after the colon in the statement:
    // PSMCOD_EMPR binds :PSMCOD_EMPR.
    p.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSMCOD_EMPR"), db::TParamType::ptInput).SetAsSmallInt(1);
    p.CreateParam(db::TFieldType::ftDate, QStringLiteral("PDTFEC_INGR"), db::TParamType::ptInput)
        .SetAsDate(rtl::EncodeDate(2016, 1, 1));
    const QString sql = QStringLiteral(
        "SELECT DISTINCT COD_TERC,DIG_VERI,TIP_TERC,NOM_TERC,\n       APE_TERC,DIR_TERC,TEL_TERC,DCE_MAIL\n"
        "  FROM GN_TERCE A,BI_EMPLE B, NM_CONTR C\n WHERE A.COD_EMPR= B.COD_EMPR\n   AND A.COD_TERC = B.COD_EMPL\n"
        "   AND B.COD_EMPR = C.COD_EMPR\n   AND B.COD_EMPL = C.COD_EMPL\n   AND A.COD_EMPR = :PSMCOD_EMPR\n"
        "   AND C.FEC_INGR >= :PDTFEC_INGR\n");
    const db::DataPacket packet = db::ReadDataPacket(Srv->GetRecords(Session, QStringLiteral("DtsTerceros"), sql, p));
    // Counts from the contracts alone what the three-table join should give. DISTINCT is needed on
    // both sides, as an employee with two contracts since 2016 is one row of the preview.
    const long long expected = Count(QStringLiteral(
        "SELECT COUNT(DISTINCT C.COD_EMPL) FROM NM_CONTR C WHERE C.COD_EMPR = 1 AND C.FEC_INGR >= '2016-01-01'"));
    // Keeps the comparison below from passing on two empty results.
    EXPECT_GT(expected, 50);
    EXPECT_EQ((long long)packet.Rows.size(), expected);
    ASSERT_EQ(packet.Fields.size(), 8u);
    // Fields are checked by position, so the order of the select list matters: 0 is COD_TERC, 1 is
    // DIG_VERI and 3 is NOM_TERC.
    EXPECT_EQ(packet.Fields[0].DataType, db::TFieldType::ftFloat);
    EXPECT_EQ(packet.Fields[1].DataType, db::TFieldType::ftSmallint);
    EXPECT_EQ(packet.Fields[3].Name, QStringLiteral("NOM_TERC"));
    EXPECT_EQ(packet.Fields[3].Size, 40);
    // A parameter the statement names but the request lacks is an error, not a null.
    db::TParams half;
    half.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSMCOD_EMPR"), db::TParamType::ptInput).SetAsSmallInt(1);
    EXPECT_THROW(Srv->GetRecords(Session, QStringLiteral("DtsTerceros"), sql, half), remote::EProviderError);
}

TEST_F(Server, MovementPreviewHasOneLayoutWithOrWithoutRows) {
    const QString sql = appserver::KnownStatements(appserver::TStatementSet::Movements).front();
    std::vector<std::vector<db::DataPacketField>> layouts;
    // June has movements in the demo data and January has none. An empty result offers no values
    // to derive types from, so its layout has to come from elsewhere and still be the same.
    for (const auto date : {rtl::EncodeDate(2017, 6, 30), rtl::EncodeDate(2017, 1, 31)}) {
        db::TParams p;
        p.CreateParam(db::TFieldType::ftDate, QStringLiteral("PDTFEC_PROC"), db::TParamType::ptInput).SetAsDate(date);
        p.CreateParam(db::TFieldType::ftString, QStringLiteral("PSTEST_MOVI"), db::TParamType::ptInput)
            .SetAsString(QStringLiteral("P"));
        p.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSMCOD_EMPR"), db::TParamType::ptInput)
            .SetAsSmallInt(1);
        const db::DataPacket packet = db::ReadDataPacket(Srv->GetRecords(Session, QStringLiteral("DtsMovContable"), sql, p));
        // Both sides are booleans: the packet must be empty for 31 January and must have rows for
        // 30 June.
        EXPECT_EQ(packet.Rows.empty(), date.Value == rtl::EncodeDate(2017, 1, 31).Value);
        ASSERT_EQ(packet.Fields.size(), 19u);
        EXPECT_EQ(packet.Fields[9].Name, QStringLiteral("VAL_TRAN"));
        EXPECT_EQ(packet.Fields[9].DataType, db::TFieldType::ftFloat);
        layouts.push_back(packet.Fields);
    }
    // The assertion inside the loop fixed both layouts at 19 fields, so one index serves both.
    for (size_t i = 0; i < layouts[0].size(); ++i) {
        EXPECT_EQ(layouts[0][i].DataType, layouts[1][i].DataType) << layouts[0][i].Name.toStdString();
        EXPECT_EQ(layouts[0][i].Size, layouts[1][i].Size) << layouts[0][i].Name.toStdString();
    }
}

TEST_F(Server, SessionProvidersUseTheirOwnStatement) {
    auto& db = Srv->Database();
    // Row 1 is session 7 with VNmTupex, row 2 session 7 with OTRO, row 3 session 8 with VNmTupex.
    // Session 7 alone therefore selects two rows, and adding the program leaves only row 1.
    for (int i = 1; i <= 3; ++i)
        db.Exec(QStringLiteral("INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG,"
                               " FEC_PROC, RMT_ERRO, RMT_THRD, TXT_ERRO) VALUES ('DEMO', '2017-06-30T10:00:00.000', 'A', 1, ?,"
                               " 'DEMO', ?, '2017-06-30', ?, 1, ?)"),
                {Variant(int32_t(i == 3 ? 8 : 7)), Variant(i == 2 ? QStringLiteral("OTRO") : QStringLiteral("VNmTupex")),
                 Variant(int32_t(i)), Variant(QStringLiteral("Error <b>%1</b>").arg(i))});
    db::TParams p;
    p.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"), db::TParamType::ptInput).SetAsSmallInt(1);
    p.CreateParam(db::TFieldType::ftInteger, QStringLiteral("PIN_RMT_LOGP"), db::TParamType::ptInput).SetAsInteger(7);
    auto& prog = p.CreateParam(db::TFieldType::ftString, QStringLiteral("PST_COD_PROG"), db::TParamType::ptInput);
    // Captures the parameters by reference, so a value set on prog between calls is seen by the
    // next one. The empty text makes the provider use its own statement.
    auto rows = [&] { return db::ReadDataPacket(Srv->GetRecords(Session, QStringLiteral("DtsPGnDloge"), QString(), p)).Rows.size(); };
    EXPECT_EQ(rows(), 2u);  // the program parameter sent without a value selects nothing more
    // Lower case and a trailing blank must still match the stored VNmTupex.
    prog.SetAsString(QStringLiteral("vnmtupex "));
    EXPECT_EQ(rows(), 1u);
    // A provider with its own statement refuses one from the caller, even a plain select.
    EXPECT_THROW(Srv->GetRecords(Session, QStringLiteral("DtsPGnDloge"), QStringLiteral("SELECT * FROM GN_EMPRE"), p),
                 remote::EProviderError);

    // The registry rows of the caller's own session alone.
    const int32_t own = appserver::SessionNumber(Session);
    // The two rows differ only in their session, so the count of 1 below shows the filter. This
    // relies on the fixture's session number not being 7.
    for (const int32_t session : {own, 7})
        db.Exec(
            QStringLiteral("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, COD_EMPL, NOM_EMPL, NUM_RGPR,"
                           " NRO_REGI, DES_RGPR) VALUES (1, ?, 'DEMO', 'VNmTupex', 123, 'ANA', 10, 4, 'Enviando')"),
            {Variant(session)});
    db::TParams r;
    r.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"), db::TParamType::ptInput).SetAsSmallInt(1);
    auto& ipro = r.CreateParam(db::TFieldType::ftInteger, QStringLiteral("PIN_RMT_IPRO"), db::TParamType::ptInput);
    ipro.SetAsInteger(own);
    r.CreateParam(db::TFieldType::ftString, QStringLiteral("PST_COD_PROG"), db::TParamType::ptInput);
    r.CreateParam(db::TFieldType::ftString, QStringLiteral("PST_COD_USUA"), db::TParamType::ptInput);
    const db::DataPacket reg = db::ReadDataPacket(Srv->GetRecords(Session, QStringLiteral("DtsPGnRgpro"), QString(), r));
    ASSERT_EQ(reg.Rows.size(), 1u);
    // Columns 4 and 7 are read by position and hold the 123 and the 4 inserted above as COD_EMPL
    // and NRO_REGI.
    EXPECT_EQ(reg.Rows[0][4].AsFloat(), 123.0);
    EXPECT_EQ(reg.Rows[0][7].AsInteger(), 4);
    // Asking for another session must give an error, not an empty packet, although a row for
    // session 7 exists.
    ipro.SetAsInteger(7);
    try {
        Srv->GetRecords(Session, QStringLiteral("DtsPGnRgpro"), QString(), r);
        ADD_FAILURE() << "another session's registry row was read";
    } catch (const remote::EProviderError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("La sesión 7 no es del usuario DEMO"));
    }
}

TEST_F(Server, EjecutarSqlRunsOnlyTheCleanUpStatementsWithBoundValues) {
    auto& db = Srv->Database();
    db.Exec(QStringLiteral("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG) VALUES (1, 9, 'DEMO', 'VNmTupex')"));
    db.Exec(QStringLiteral("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG) VALUES (1, 9, 'OTRO', 'VNmTupex')"));
    db.Exec(QStringLiteral("INSERT INTO GN_LOGPR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG)"
                           " VALUES ('DEMO', '2017-06-30', 'A', 1, 9, 'DEMO', 'VNmTupex')"));
    // Packs the statement and its values into one array, the statement first, as the method
    // expects. The server writes back into args: position 1 gets the result, position 2 the error
    // text. The returned pair is the code, 0 for success and 1 for refusal, with that text.
    auto call = [&](const QString& sql, std::vector<Variant> values, Variant* out = nullptr) {
        rtl::VariantArray in{Variant(sql)};
        for (auto& v : values) in.push_back(v);
        std::vector<Variant> args{Variant(std::move(in)), Variant(), Variant(QString())};
        const Variant r = Srv->Invoke(Session, QStringLiteral("EjecutarSQL"), args);
        if (out) *out = args[1];
        return std::make_pair(r.AsInteger(), args[2].AsString());
    };
    // The order is company, session, user, program. User and program are in lower case while the
    // rows hold DEMO and VNmTupex, so a successful delete also shows that case is ignored.
    const std::vector<Variant> keys{Variant(int16_t(1)), Variant(int32_t(9)), Variant(QStringLiteral("demo")),
                                    Variant(QStringLiteral("vnmtupex"))};
    // The first three fail on their text: no condition, another table, a second statement
    // appended. The others send a known statement with bad values: three instead of four, text for
    // the company, a null session, an array for the user, and a user other than the caller.
    const struct {
        QString Sql;
        std::vector<Variant> Values;
    } refused[] = {
        {QStringLiteral("DELETE FROM GN_RGPRO"), {}},
        {QStringLiteral("DELETE FROM GN_EMPRE WHERE (COD_EMPR = :PSM_COD_EMPR)"), {Variant(int16_t(1))}},
        {Statement(2) + QStringLiteral("; DELETE FROM GN_EMPRE"), keys},
        {Statement(2), {keys[0], keys[1], keys[2]}},
        {Statement(2), {Variant(QStringLiteral("1 OR 1=1")), keys[1], keys[2], keys[3]}},
        {Statement(2), {keys[0], Variant::Null(), keys[2], keys[3]}},
        {Statement(2), {keys[0], keys[1], Variant(rtl::VariantArray{}), keys[3]}},
        {Statement(2), {keys[0], keys[1], Variant(QStringLiteral("OTRO")), keys[3]}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Sql.toStdString());
        const auto [r, error] = call(c.Sql, c.Values);
        EXPECT_EQ(r, 1) << c.Sql.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    // Both registry rows are still there, so a refusal comes before any row is deleted.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")), 2);

    // Sent as the library sends it, and with its blanks laid out otherwise.
    Variant changed;
    auto [r, error] = call(Statement(2), keys, &changed);
    EXPECT_EQ(r, 0) << error.toStdString();
    // The second argument returns the number of rows deleted: DEMO's one, while OTRO's row with
    // the same company, session and program stays.
    EXPECT_EQ(changed.AsInteger(), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE COD_USUA = 'OTRO'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO")), 1);
    // Each gap between words becomes blank, tab, blank, and a line break goes in front. The
    // statement must still be recognised, so its layout does not count, and neither do blanks or
    // case in the user and program values.
    std::tie(r, error) = call(QStringLiteral("\n") + Statement(1).simplified().replace(u' ', QStringLiteral(" \t ")),
                              {keys[0], keys[1], Variant(QStringLiteral("  DEMO ")), Variant(QStringLiteral("VNMTUPEX"))});
    EXPECT_EQ(r, 0) << error.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR")), 0);
}

TEST_F(Server, DiviPolAnswersTheNamesInOrder) {
    // Codes go from country downwards and each is looked up under the one before. In the fourth
    // row country 0 is unknown, so 11 and 1, valid under 169, also give NO EXISTE. A last code
    // that is zero, null or left out gives an empty name under a known municipality, and the null
    // in the last row does so even under an unknown one.
    const struct {
        std::vector<Variant> In;
        QStringList Out;
    } cases[] = {
        {{Variant(int32_t(169)), Variant(int32_t(11)), Variant(int32_t(1)), Variant(int32_t(2))},
         {"COLOMBIA", "BOGOTA D.C.", "BOGOTA D.C.", "CHAPINERO"}},
        {{Variant(int32_t(169)), Variant(int32_t(5)), Variant(int32_t(266)), Variant(uint8_t(0))},
         {"COLOMBIA", "ANTIOQUIA", "ENVIGADO", ""}},
        {{Variant(QStringLiteral("169")), Variant(int32_t(5)), Variant(int32_t(1))}, {"COLOMBIA", "ANTIOQUIA", "MEDELLIN", ""}},
        {{Variant(int32_t(0)), Variant(int32_t(11)), Variant(int32_t(1)), Variant(int32_t(99))},
         {"NO EXISTE", "NO EXISTE", "NO EXISTE", "NO EXISTE"}},
        {{Variant(int32_t(169)), Variant(int32_t(99)), Variant(int32_t(0)), Variant::Null()},
         {"COLOMBIA", "NO EXISTE", "NO EXISTE", ""}},
    };
    for (const auto& c : cases) {
        // Subtracting the array's start from the element's address gives the row index; it works
        // because c is a reference and not a copy.
        SCOPED_TRACE(testing::Message() << "fila " << (&c - cases));
        std::vector<Variant> args{Variant(rtl::VariantArray(c.In)), rtl::VarArrayCreate(0), Variant(QString())};
        ASSERT_EQ(Srv->Invoke(Session, QStringLiteral("DiviPol"), args).AsInteger(), 0) << args[2].AsString().toStdString();
        QStringList names;
        for (const auto& n : args[1].Elements()) names << n.AsString();
        EXPECT_EQ(names, c.Out);
    }
    // Two kinds of misuse answer differently. A plain text where the array belongs is reported by
    // the method itself, with code 1 and a message; a wrong number of arguments never gets that
    // far and throws.
    std::vector<Variant> bad{Variant(QStringLiteral("169")), rtl::VarArrayCreate(0), Variant(QString())};
    EXPECT_EQ(Srv->Invoke(Session, QStringLiteral("DiviPol"), bad).AsInteger(), 1);
    EXPECT_FALSE(bad[2].AsString().isEmpty());
    std::vector<Variant> two{Variant()};
    EXPECT_THROW(Srv->Invoke(Session, QStringLiteral("DiviPol"), two), remote::EArgumentError);
}

TEST_F(Server, MethodsByNameAndTheServerDate) {
    std::vector<Variant> none;
    const double before = rtl::Now().Value;
    // The name is in lower case here and mixed case elsewhere, so methods are found regardless of
    // case.
    const Variant now = Srv->Invoke(Session, QStringLiteral("buscarfechaservidor"), none);
    EXPECT_EQ(now.VarType(), rtl::varDate);
    // Dates count in days, so 1.0 / 24 / 60 is one minute of tolerance between the two clock
    // readings.
    EXPECT_NEAR(now.RawDouble(), before, 1.0 / 24 / 60);
    EXPECT_THROW(Srv->Invoke(Session, QStringLiteral("NoExiste"), none), remote::EUnknownMethod);
    std::vector<Variant> link{Variant(QStringLiteral("SOAP")), Variant(QStringLiteral("equipo"))};
    // Nothing is checked on the result; the call only has to be accepted without an exception.
    Srv->Invoke(Session, QStringLiteral("Set_Appserver"), link);
    for (const char* m : {"ProgramLogin", "ProcClientes", "ProcProveedores", "ProcTerceros", "ProcMovContable", "Progreso"})
        EXPECT_NE(Srv->Methods().Find(QString::fromLatin1(m)), nullptr) << m;
}

TEST_F(Server, DemoDataHasWhatTheScreensRead) {
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE BMP_REPO IS NOT NULL")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")), 1000);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_TERCE")), 1000);
    // There are more contracts than the 1000 employees, which is why the previews must count
    // people with DISTINCT.
    EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM NM_CONTR")), 1000);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_WEBSE WHERE TIP_SERV = 'C'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_WEBSE WHERE COD_EMPR = 2")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_PROGR WHERE COD_PROG = 'VNmTupex'")), 1);
    for (const char* date : appserver::kDemoProcessDates) {
        const QString where = QStringLiteral(" FROM NM_DNCMO WHERE FEC_PROC = '%1' AND EST_MOVI = 'P'").arg(QLatin1String(date));
        // This check also gives the next one its meaning: the sum over no rows is null, which
        // would be read as 0 and look balanced.
        EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*)") + where), 100) << date;
        // Debits count as positive and the rest as negative, so a total of 0 means that the
        // movements of the date balance.
        EXPECT_EQ(Count(QStringLiteral("SELECT SUM(CASE WHEN NAT_TRAN = 'D' THEN VAL_TRAN ELSE -VAL_TRAN END)") + where), 0);
    }
    db::TParams none;
    const db::DataPacket logos = db::ReadDataPacket(Srv->GetRecords(
        Session, QStringLiteral("DtsGnEmpre"),
        QStringLiteral("SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO FROM GN_EMPRE ORDER BY COD_EMPR"),
        none));
    ASSERT_EQ(logos.Rows.size(), 2u);
    // BM are the two opening bytes of a bitmap file, so the image passes through the packet with
    // its start intact.
    EXPECT_TRUE(logos.Rows[0][4].RawString().startsWith(u"BM"));
    // Generating over existing data must fail and leave it as it was; the count after it would
    // show employees added twice.
    EXPECT_THROW(appserver::GenerateDemoData(Srv->Database(), Settings), rtl::EDatabaseError);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")), 1000);
}

} // namespace

namespace {

// A failed statement of the server's own carries its kind, driver and statement for the
// server; its message, which is what a client gets, holds the database's text alone.
TEST_F(Server, AFailedStatementCarriesItsKindAndKeepsTheStatementForTheServer) {
    appserver::TDatabase& base = Srv->Database();
    // Neither the column nor the table exists, so the error comes from the database when it
    // handles the statement.
    const QString sql = QStringLiteral("SELECT COL_NADA FROM TABLA_QUE_NO_EXISTE");
    try {
        base.Exec(sql);
        FAIL() << "no error";
    } catch (const db::ESQLError& e) {
        EXPECT_EQ(e.Kind(), db::ESQLError::TKind::Statement);
        EXPECT_EQ(e.DriverId(), base.Dialect().DriverId());
        EXPECT_EQ(e.Statement(), sql);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error de la base de datos: "))) << e.Message().toStdString();
        // Looks for the complete statement only. The database's own text may still name the
        // missing table.
        EXPECT_FALSE(e.Message().contains(sql)) << e.Message().toStdString();
    }
}

} // namespace

// A company parameter names a granted company, or the request is refused naming what it asked.
TEST(CompanyParams, OnlyGrantedCompaniesPass) {
    // Companies 1 and 3 are granted and 2 is not, so a check of the range between the lowest and
    // the highest would wrongly accept 2.
    const appserver::TCompanyScope granted{{1, 3}};
    // An empty refusal means the parameter passes, as a null company does. 65537 is 65536 + 1 and
    // would turn into company 1 if cut to 16 bits; 1.5 would do so if its fraction were dropped.
    // Both must be refused with the value as it was sent.
    const struct {
        const char* Name;
        Variant Value;
        const char* Refusal;
    } cases[] = {
        {"PSMCOD_EMPR", Variant(int32_t(1)), ""},
        {"PSM_COD_EMPR", Variant(int32_t(3)), ""},
        {"PSMCOD_EMPR", Variant::Null(), ""},
        {"PDTFEC_INGR", Variant(int32_t(2)), ""},  // not a company
        {"PSMCOD_EMPR", Variant(int32_t(2)), "El usuario ANA no tiene permiso en la empresa 2"},
        {"P_COD_EMPR", Variant(1.5), "El usuario ANA no tiene permiso en la empresa 1.5"},
        {"PSMCOD_EMPR", Variant(int32_t(65537)), "El usuario ANA no tiene permiso en la empresa 65537"},
        {"PSMCOD_EMPR", Variant(QStringLiteral("uno")), "El usuario ANA no tiene permiso en la empresa uno"},
    };
    for (const auto& c : cases) {
        db::TParams p;
        p.CreateParam(db::TFieldType::ftUnknown, QString::fromLatin1(c.Name), db::TParamType::ptInput)
            .SetValue(c.Value);
        // The user is given with blanks around it, and the expected message shows the name
        // trimmed.
        EXPECT_EQ(appserver::CompanyParamsRefusal(p, granted, QStringLiteral(" ANA ")), QString::fromUtf8(c.Refusal))
            << c.Name;
    }
}
