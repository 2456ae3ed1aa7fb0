/*
 * Creates and upgrades the database's tables, and answers questions about names and column types
 * from the text of the table definitions. CreateSchema runs the definitions in kTables, reads the
 * highest version recorded in SV_VERSI and applies the later entries of Upgrades, in one
 * transaction. StoredVersion queries SV_VERSI, so on a new database CreateSchema has to run before
 * DatabaseSchemaVersion. SchemaSpelling and SchemaColumnType need no database: each scans kTables
 * at its first call and keeps the result in a static hash.
 */
#include "appserver/schema.h"

#include "appserver/database.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>
#include <vector>

namespace appserver {

namespace {

// Column types common to both dialects; {BLOB} is the binary type of each.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS GN_EMPRE (COD_EMPR SMALLINT NOT NULL PRIMARY KEY, NOM_EMPR VARCHAR(60) NOT NULL,"
    " NIT_EMPR VARCHAR(20) NOT NULL, PAI_EMPR SMALLINT, BMP_REPO {BLOB})",
    "CREATE TABLE IF NOT EXISTS GN_USUAR (COD_USUA VARCHAR(8) NOT NULL PRIMARY KEY, TIP_USUA CHAR(1) NOT NULL,"
    " NOM_USUA VARCHAR(60), HAS_CLAV VARCHAR(160) NOT NULL, ACT_ESTA CHAR(1) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS GN_USEMP (COD_USUA VARCHAR(8) NOT NULL, COD_EMPR SMALLINT NOT NULL,"
    " COD_PROG VARCHAR(8) NOT NULL, PRIMARY KEY (COD_USUA, COD_EMPR, COD_PROG))",
    "CREATE TABLE IF NOT EXISTS GN_TERCE (COD_EMPR SMALLINT NOT NULL, COD_TERC DOUBLE PRECISION NOT NULL,"
    " DIG_VERI SMALLINT NOT NULL, TIP_TERC CHAR(1) NOT NULL, NOM_TERC CHAR(40) NOT NULL, APE_TERC CHAR(40) NOT NULL,"
    " DIR_TERC VARCHAR(100), TEL_TERC CHAR(30) NOT NULL, DCE_MAIL VARCHAR(100), COD_PAIS SMALLINT, COD_DPTO SMALLINT,"
    " COD_MPIO SMALLINT, PRIMARY KEY (COD_EMPR, COD_TERC))",
    "CREATE TABLE IF NOT EXISTS BI_EMPLE (COD_EMPR SMALLINT NOT NULL, COD_EMPL DOUBLE PRECISION NOT NULL,"
    " NOM_EMPL VARCHAR(80) NOT NULL, ACT_ESTA CHAR(1) NOT NULL, PRIMARY KEY (COD_EMPR, COD_EMPL))",
    "CREATE TABLE IF NOT EXISTS NM_CONTR (COD_EMPR SMALLINT NOT NULL, COD_EMPL DOUBLE PRECISION NOT NULL,"
    " NRO_CONT INTEGER NOT NULL, FEC_INGR DATE NOT NULL, FEC_RETI DATE, SAL_BASI DOUBLE PRECISION,"
    " PRIMARY KEY (COD_EMPR, COD_EMPL, NRO_CONT))",
    "CREATE TABLE IF NOT EXISTS NM_DNCMO (RMT_DNCM INTEGER NOT NULL PRIMARY KEY, COD_EMPR SMALLINT NOT NULL,"
    " COD_IPRO SMALLINT NOT NULL, FEC_PROC DATE NOT NULL, COD_CONT SMALLINT NOT NULL, CAM_ADI1 CHAR(20),"
    " CAM_ADI2 CHAR(20), COD_CUEN CHAR(30) NOT NULL, COD_TREL CHAR(30), CCO_RELA CHAR(30), NAT_TRAN CHAR(1) NOT NULL,"
    " VAL_TRAN DOUBLE PRECISION NOT NULL, TIP_REGI CHAR(2), CTA_CEOP SMALLINT, CAM_ADI3 CHAR(20), CTA_UNES SMALLINT,"
    " SUB_CUE1 CHAR(20), SUB_CUE2 CHAR(20), SUB_CUE3 CHAR(20), SUB_CUE4 CHAR(20), SUB_CUE5 CHAR(20),"
    " EST_MOVI CHAR(1) NOT NULL, NRO_CONS INTEGER)",
    "CREATE INDEX IF NOT EXISTS NM_DNCMO_FEC ON NM_DNCMO (FEC_PROC, EST_MOVI)",
    "CREATE TABLE IF NOT EXISTS GN_CUENT (COD_EMPR SMALLINT NOT NULL, COD_CUEN CHAR(30) NOT NULL,"
    " NOM_CUEN VARCHAR(60) NOT NULL, PRIMARY KEY (COD_EMPR, COD_CUEN))",
    "CREATE TABLE IF NOT EXISTS GN_WEBSE (COD_EMPR SMALLINT NOT NULL, TIP_SERV CHAR(1) NOT NULL,"
    " WES_WSDL CHAR(100), WES_URLU VARCHAR(255), WES_SERV CHAR(100) NOT NULL, WES_PEUR CHAR(100) NOT NULL,"
    " BDE_SERV VARCHAR(50), BDE_NOBD VARCHAR(20), BDE_USER VARCHAR(20), BDE_PASS VARCHAR(200),"
    " PRIMARY KEY (COD_EMPR, TIP_SERV))",
    "CREATE TABLE IF NOT EXISTS GN_PROGR (COD_PROG CHAR(8) NOT NULL PRIMARY KEY, NOM_PROG VARCHAR(60) NOT NULL,"
    " ACT_ESTA CHAR(1) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS GN_LOGPR (ACT_USUA VARCHAR(8) NOT NULL, ACT_HORA TIMESTAMP NOT NULL,"
    " ACT_ESTA CHAR(1) NOT NULL, COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, COD_USUA CHAR(8) NOT NULL,"
    " COD_PROG CHAR(8) NOT NULL, FEC_PROC TIMESTAMP, HOR_INIC TIMESTAMP, HOR_FINA TIMESTAMP,"
    " PRIMARY KEY (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG))",
    "CREATE TABLE IF NOT EXISTS GN_DLOGE (ACT_USUA VARCHAR(8) NOT NULL, ACT_HORA TIMESTAMP NOT NULL,"
    " ACT_ESTA CHAR(1) NOT NULL, COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, COD_USUA CHAR(8) NOT NULL,"
    " COD_PROG CHAR(8) NOT NULL, FEC_PROC TIMESTAMP NOT NULL, RMT_ERRO INTEGER NOT NULL, RMT_THRD INTEGER NOT NULL,"
    " TXT_ERRO TEXT, PRIMARY KEY (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, RMT_THRD))",
    "CREATE TABLE IF NOT EXISTS GN_RGPRO (COD_EMPR SMALLINT NOT NULL, RMT_IPRO INTEGER NOT NULL,"
    " COD_USUA CHAR(8) NOT NULL, COD_PROG CHAR(8) NOT NULL, COD_EMPL DOUBLE PRECISION, NOM_EMPL VARCHAR(80),"
    " NUM_RGPR INTEGER, NRO_REGI INTEGER, DES_RGPR VARCHAR(255), ACT_HORA TIMESTAMP,"
    " PRIMARY KEY (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG))",
    // The runs going on, with the server that runs each (its registry row is GN_RGPRO's).
    "CREATE TABLE IF NOT EXISTS SV_CORRI (COD_EMPR SMALLINT NOT NULL, RMT_IPRO INTEGER NOT NULL,"
    " COD_USUA CHAR(8) NOT NULL, COD_PROG CHAR(8) NOT NULL, COD_SERV VARCHAR(32) NOT NULL, ACT_HORA TIMESTAMP,"
    " PRIMARY KEY (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG))",
    // The record of every send of an interface: who, from where, when, what, and how it ended.
    "CREATE TABLE IF NOT EXISTS SV_ENVIO (RMT_ENVI {SERIAL}, COD_EMPR SMALLINT NOT NULL,"
    " COD_USUA VARCHAR(8) NOT NULL, COD_PROG VARCHAR(8) NOT NULL, DIR_ESTA VARCHAR(64), RMT_IPRO INTEGER,"
    " IDE_CORR VARCHAR(64), FEC_INIC TIMESTAMP NOT NULL, FEC_FINA TIMESTAMP, TIP_INTE SMALLINT NOT NULL,"
    " FEC_PROC TIMESTAMP, NRO_CONS INTEGER, NUM_LEID INTEGER, NUM_ENVI INTEGER, NUM_ACEP INTEGER,"
    " NUM_RECH INTEGER, RES_CORR INTEGER, EST_ENVI VARCHAR(30) NOT NULL, TXT_ERRO TEXT, DOC_ERRO TEXT,"
    " COD_SERV VARCHAR(32))",
    "CREATE INDEX IF NOT EXISTS SV_ENVIO_FEC ON SV_ENVIO (COD_EMPR, FEC_INIC)",
    "CREATE TABLE IF NOT EXISTS GN_DLOGF (ACT_USUA VARCHAR(8) NOT NULL, ACT_HORA TIMESTAMP NOT NULL,"
    " ACT_ESTA CHAR(1) NOT NULL, COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, COD_USUA CHAR(8) NOT NULL,"
    " COD_PROG CHAR(8) NOT NULL, FEC_PROC TIMESTAMP, RMT_FLAG INTEGER NOT NULL, TXT_FLAG VARCHAR(255),"
    " PRIMARY KEY (COD_EMPR, RMT_FLAG))",
    "CREATE TABLE IF NOT EXISTS GN_CORMT (COD_EMPR SMALLINT NOT NULL, NOM_TABL VARCHAR(30) NOT NULL,"
    " RMT_MAXI INTEGER, PRIMARY KEY (COD_EMPR, NOM_TABL))",
    "CREATE TABLE IF NOT EXISTS gn_paise (cod_pais SMALLINT NOT NULL PRIMARY KEY, nom_pais VARCHAR(40) NOT NULL,"
    " abr_pais VARCHAR(8), ind_pais INTEGER, cod_mone SMALLINT, act_usua VARCHAR(8), act_hora TIMESTAMP,"
    " act_esta VARCHAR(1))",
    "CREATE TABLE IF NOT EXISTS gn_divip (cod_pais SMALLINT NOT NULL, cod_dpto SMALLINT NOT NULL,"
    " cod_mpio SMALLINT NOT NULL, cod_loca SMALLINT NOT NULL, nom_mpio VARCHAR(30) NOT NULL,"
    " PRIMARY KEY (cod_pais, cod_dpto, cod_mpio, cod_loca))",
};

// The upgrades of the tables, numbered: upgrade N takes a database of schema N - 1 to N. The
// tables above are schema 1 (as the first release made them, each created when missing);
// an upgrade is only ever added at the end, and never changed once released.
struct TUpgrade {
    // Written to SV_VERSI as NUM_VERS once the statements have run. It is that table's primary
    // key, so two entries cannot share a number.
    int Version;
    // Goes into DES_VERS, which holds at most 100 characters; it is decoded as UTF-8, so accents
    // are allowed.
    const char* What;
    // Run in this order and exactly as written: {BLOB} and {SERIAL} are replaced in kTables only,
    // so a statement here must be valid in both dialects as it stands. They are decoded as
    // Latin-1, so keep them to ASCII.
    std::vector<const char*> Statements;
};
// Entries must stay in ascending order of Version: SchemaVersion takes the last one as the newest,
// and CreateSchema applies them in list order.
const std::vector<TUpgrade>& Upgrades() {
    static const std::vector<TUpgrade> upgrades = {
        {2, "índice de las corridas por servidor",
         {"CREATE INDEX IF NOT EXISTS SV_CORRI_SERV ON SV_CORRI (COD_SERV)"}},
        // The servers running on the database and the end of each one's lease (PostgreSQL);
        // the sends still going of a server, for the sweep of those whose end was not recorded.
        {3, "vigencia de los servidores y envíos en curso por servidor",
         {"CREATE TABLE IF NOT EXISTS SV_SERVI (COD_SERV VARCHAR(32) NOT NULL PRIMARY KEY,"
          " FEC_VIGE TIMESTAMP NOT NULL, ACT_HORA TIMESTAMP)",
          "CREATE INDEX IF NOT EXISTS SV_ENVIO_EST ON SV_ENVIO (EST_ENVI, COD_SERV)"}},
        // Vouchers sent to a remote ERP: each request key's claim of the movements and how it
        // was resolved; one open claim per company and consecutive.
        {4, "reservas de los comprobantes enviados a un ERP remoto",
         {"CREATE TABLE IF NOT EXISTS SV_RECLA (COD_EMPR SMALLINT NOT NULL, NRO_CONS INTEGER NOT NULL,"
          " CLA_ENVI VARCHAR(200) NOT NULL, COD_CORR VARCHAR(64) NOT NULL, URL_ERPS VARCHAR(255) NOT NULL,"
          " COD_SERV VARCHAR(32), EST_RECL CHAR(1) NOT NULL, FEC_RECL TIMESTAMP NOT NULL, FEC_RESO TIMESTAMP,"
          " DES_RESO VARCHAR(255), PRIMARY KEY (COD_EMPR, CLA_ENVI))",
          "CREATE UNIQUE INDEX IF NOT EXISTS SV_RECLA_ABIE ON SV_RECLA (COD_EMPR, NRO_CONS) WHERE EST_RECL = 'N'"}},
    };
    return upgrades;
}

// The schema's version as the database records it: one row per upgrade applied.
const char* const kVersionTable = "CREATE TABLE IF NOT EXISTS SV_VERSI (NUM_VERS INTEGER NOT NULL PRIMARY KEY,"
                                  " DES_VERS VARCHAR(100) NOT NULL, ACT_HORA TIMESTAMP NOT NULL)";

// MAX over an empty table still gives one row, holding NULL. That case counts as schema 1, the
// tables of kTables with no upgrade recorded. With rows 2 and 3 present the answer is 3.
int StoredVersion(TDatabase& db) {
    QSqlQuery q = db.Exec(QStringLiteral("SELECT MAX(NUM_VERS) FROM SV_VERSI"));
    return q.next() && !q.value(0).isNull() ? q.value(0).toInt() : 1;
}

} // namespace

// The version this program knows, taken from the last upgrade: 4 with the present list. Adding an
// entry to Upgrades raises it with no other change.
int SchemaVersion() { return Upgrades().empty() ? 1 : Upgrades().back().Version; }

int DatabaseSchemaVersion(TDatabase& db) { return StoredVersion(db); }

// Finds the upper or lower case in which kTables writes a name, whatever the case of the argument:
// GN_PAISE gives gn_paise. A name not found there, including those that appear only in Upgrades,
// comes back exactly as it was passed.
QString SchemaSpelling(const QString& name) {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
        for (const char* sql : kTables)
            for (const auto& m : word.globalMatch(QString::fromLatin1(sql))) {
                const QString w = m.captured(0);
                // Table, index and column names here all contain an underscore and the SQL
                // keywords and types do not, so this test separates them; a new name without one
                // would not be found. A repeated insert replaces the earlier spelling, so the last
                // one in kTables wins: COD_PAIS of GN_TERCE ends as cod_pais, from gn_paise and
                // gn_divip.
                if (w.contains(u'_')) h.insert(w.toLower(), w);
            }
        return h;
    }();
    return names.value(name.toLower(), name);
}

// Looks up a type by column name alone, without regard to its case or table. A null string means
// the name has no type here, as for RMT_ENVI, whose {SERIAL} the pattern does not accept, or for a
// column that only Upgrades declares.
QString SchemaColumnType(const QString& name) {
    static const QHash<QString, QString> types = [] {
        QHash<QString, QString> h;
        // A column follows an opening parenthesis or a comma and is followed by its type, so the
        // names listed in PRIMARY KEY (COD_EMPR, COD_TERC) do not match. A type missing from this
        // list leaves its columns without an answer.
        static const QRegularExpression column(QStringLiteral(
            "[(,]\\s*([A-Za-z_][A-Za-z0-9_]*)\\s+(SMALLINT|INTEGER|DOUBLE PRECISION|CHAR\\(\\d+\\)|VARCHAR\\(\\d+\\)|"
            "DATE|TIMESTAMP|TEXT|\\{BLOB\\})"));
        for (const char* sql : kTables)
            for (const auto& m : column.globalMatch(QString::fromLatin1(sql))) {
                const QString key = m.captured(1).toLower();
                // The first declaration in kTables wins, the opposite of SchemaSpelling. FEC_PROC
                // is DATE in NM_DNCMO and TIMESTAMP in GN_LOGPR, which comes later, so the answer
                // is DATE. Reordering the tables can therefore change the type given to a column.
                if (!h.contains(key)) h.insert(key, m.captured(2) == u"{BLOB}" ? QStringLiteral("BLOB") : m.captured(2));
            }
        return h;
    }();
    return types.value(name.toLower());
}

// Can be run again on an existing database: the definitions use IF NOT EXISTS and the recorded
// upgrades are skipped.
void CreateSchema(TDatabase& db) {
    const QString blob = db.Dialect().BlobType();
    const QString serial = db.Dialect().SerialKeyType();
    // The write lock at once: two servers starting on one database upgrade it one after the other.
    TTransaction t(db, true);
    // The version table has to exist before it can be locked, so here it is made ahead of the
    // others.
    if (!db.LocalFile()) db.Exec(QString::fromLatin1(kVersionTable));
    // EXCLUSIVE conflicts with itself but lets plain reads through. A second server waits here
    // until the first one's transaction ends, and so reads the stored version after that and not
    // before.
    if (!db.LocalFile()) db.Exec(QStringLiteral("LOCK TABLE SV_VERSI IN EXCLUSIVE MODE"));
    for (const char* sql : kTables)
        db.Exec(QString::fromLatin1(sql).replace(QStringLiteral("{BLOB}"), blob).replace(QStringLiteral("{SERIAL}"), serial));
    // Makes the table for a local file, which skipped the step above; elsewhere it already exists
    // and this does nothing.
    db.Exec(QString::fromLatin1(kVersionTable));
    const int stored = StoredVersion(db);
    // A database at version 5 opened by a program that knows 4 stops here, before any upgrade and
    // before Commit.
    if (stored > SchemaVersion())
        throw rtl::EDatabaseError(QStringLiteral("La base de datos tiene el esquema %1, más nuevo que el %2 de este "
                                                 "programa; instale la versión que la actualizó")
                                      .arg(stored)
                                      .arg(SchemaVersion()));
    for (const TUpgrade& u : Upgrades()) {
        // With 2 stored, upgrade 2 is skipped and 3 and 4 run, each adding its row. A new database
        // counts as 1 and gets all three.
        if (u.Version <= stored) continue;
        for (const char* sql : u.Statements) db.Exec(QString::fromLatin1(sql));
        // Recorded in the same transaction as its statements, so the version and the tables it
        // describes are committed together.
        db.Exec(QStringLiteral("INSERT INTO SV_VERSI (NUM_VERS, DES_VERS, ACT_HORA) VALUES (?, ?, ?)"),
                {int32_t(u.Version), QString::fromUtf8(u.What), rtl::Now()});
    }
    t.Commit();
}

// Looks for GN_USUAR alone and checks neither the other tables nor the version. Case is ignored
// because PostgreSQL folds unquoted names to lower case, so the table is listed there as gn_usuar.
bool SchemaExists(TDatabase& db) {
    QSqlDatabase w = db.Writer();
    const QStringList tables = w.tables();
    for (const QString& t : tables)
        if (t.compare(u"GN_USUAR", Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace appserver
