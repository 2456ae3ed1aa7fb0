/*
 * Runs SQL for several threads through one component by giving each thread a Qt connection of its
 * own, found by the thread's serial in FThreads. A statement passes from Execute through section
 * resolving and marker binding to Run, and Connection() opens or reopens the Qt connection on the
 * way. FMutex guards the settings and the map of threads. Cached statements have to be released
 * before their connection closes or is removed, so the closing paths clear the cache first.
 * TSQLTransaction wraps the begin, commit and rollback calls, which track one transaction level
 * per thread.
 */
#include "db/sqlconnection.h"

#include "db/dberrors.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <atomic>
#include <vector>

namespace db {

namespace {

// Threads and components draw from the same counter, so no two of them share a number. A serial is
// not handed out again, so a new thread cannot match the FThreads entry of one that ended.
std::atomic<uint64_t> gNextSerial{1};

// The connections a thread opened, removed when the thread ends (their prepared statements
// released first).
struct ThreadConnections {
    const uint64_t Serial = gNextSerial++;
    std::vector<QString> Names;
    // Weak, because the entry in TSQLConnection::FThreads owns the cache: once the component is
    // freed, lock() gives null and the cache is skipped.
    std::vector<std::weak_ptr<TStatementCache>> Statements;
    ~ThreadConnections() {
        for (const auto& w : Statements)
            if (const auto s = w.lock()) s->Clear();
        for (const QString& n : Names) {
            // The component's destructor may have removed the name before the thread ends.
            if (!QSqlDatabase::contains(n)) continue;
            // The false asks Qt not to open the connection just to fetch it. The temporary handle
            // dies with the statement, so removeDatabase finds no copy of it in use.
            QSqlDatabase::database(n, false).close();
            QSqlDatabase::removeDatabase(n);
        }
    }
};

ThreadConnections& ThisThread() {
    thread_local ThreadConnections t;
    return t;
}

// "{IF name}" at position i: the name and the length of the marker, or 0.
int OpenMarker(const QString& S, qsizetype i, QString& Name) {
    // For "{IF ORA}" the name is "ORA" and the result 8, the closing brace included. "{IFORA}"
    // gives 0, since white space must follow IF. Name is written only when the whole marker is
    // well formed.
    if (S.mid(i, 3).compare(QLatin1String("{IF"), Qt::CaseInsensitive) != 0) return 0;
    qsizetype j = i + 3;
    if (j >= S.size() || !S[j].isSpace()) return 0;
    while (j < S.size() && S[j].isSpace())
        ++j;
    const qsizetype start = j;
    while (j < S.size() && (S[j].isLetterOrNumber() || S[j] == QLatin1Char('_')))
        ++j;
    if (j == start) return 0;
    const qsizetype end = j;
    while (j < S.size() && S[j].isSpace())
        ++j;
    if (j >= S.size() || S[j] != QLatin1Char('}')) return 0;
    Name = S.mid(start, end - start);
    return int(j + 1 - i);
}

// Unlike the opening marker, this one allows no white space inside the braces.
bool CloseMarker(const QString& S, qsizetype i) {
    return S.mid(i, 4).compare(QLatin1String("{fi}"), Qt::CaseInsensitive) == 0;
}

// Resolves from i up to a closing marker (depth > 0) or the end; returns past what it read.
qsizetype Resolve(const QString& S, qsizetype i, const QString& Driver, bool Keep, int Depth, QString& Out) {
    // With driver "ORA", "a{IF ORA}b{IF PG}c{fi}d{fi}e" becomes "abde". Quotes and SQL comments
    // get no special treatment, so markers inside them are resolved too.
    while (i < S.size()) {
        if (S[i] == QLatin1Char('{')) {
            QString name;
            if (const int n = OpenMarker(S, i, name)) {
                const bool match = name.compare(Driver, Qt::CaseInsensitive) == 0;
                // A section that is dropped is still read to its end so that nested markers pair
                // up. Keep && match drops a nested section inside a dropped one even when its own
                // name matches.
                i = Resolve(S, i + n, Driver, Keep && match, Depth + 1, Out);
                continue;
            }
            // Outside a section a "{fi}" is ordinary text and is copied.
            if (Depth > 0 && CloseMarker(S, i)) return i + 4;
        }
        // A brace that starts no marker also arrives here and is copied like other text.
        if (Keep) Out += S[i];
        ++i;
    }
    if (Depth > 0) throw rtl::EDatabaseError(QStringLiteral("La sentencia tiene una sección {IF ...} sin {fi}"));
    return i;
}

}  // namespace

QString ResolveConditionalSections(const QString& Sql, const QString& DriverId) {
    if (!Sql.contains(QLatin1Char('{'))) return Sql;
    QString out;
    out.reserve(Sql.size());
    Resolve(Sql, 0, DriverId.trimmed(), true, 0, out);
    return out;
}

TSQLConnection::TSQLConnection(QObject* owner, const QString& name) : TComponent(owner, name), FSerial(gNextSerial++) {}

// A thread that ended has already removed its Qt connection while its entry stays in FThreads,
// hence the test for each name.
TSQLConnection::~TSQLConnection() {
    std::lock_guard lock(FMutex);
    for (const auto& [thread, c] : FThreads) {
        c.Statements->Clear();
        if (!QSqlDatabase::contains(c.Name)) continue;
        QSqlDatabase::database(c.Name, false).close();
        QSqlDatabase::removeDatabase(c.Name);
    }
}

// The getter returns by value, so the copy is finished while the lock is held. FMutex is not
// recursive: code that holds it must not call these accessors.
#define SETTING(Type, Get, Set, Member)                                                                                \
    Type TSQLConnection::Get() const {                                                                                 \
        std::lock_guard lock(FMutex);                                                                                  \
        return Member;                                                                                                 \
    }                                                                                                                  \
    void TSQLConnection::Set(const Type& v) {                                                                          \
        std::lock_guard lock(FMutex);                                                                                  \
        Member = v;                                                                                                    \
    }
SETTING(QString, DriverName, SetDriverName, FDriverName)
SETTING(QString, Server, SetServer, FSettings.Server)
SETTING(QString, Database, SetDatabase, FSettings.Database)
SETTING(QString, UserName, SetUserName, FSettings.UserName)
SETTING(QStringList, Params, SetParams, FSettings.Params)
#undef SETTING

int TSQLConnection::Port() const {
    std::lock_guard lock(FMutex);
    return FSettings.Port;
}

void TSQLConnection::SetPort(int v) {
    std::lock_guard lock(FMutex);
    FSettings.Port = v;
}

void TSQLConnection::SetPassword(const QString& v) {
    std::lock_guard lock(FMutex);
    FSettings.Password = v;
}

// One copy under one lock, so a connect works with settings that belong together even if another
// thread calls a setter meanwhile.
TSQLConnectionSettings TSQLConnection::SettingsCopy() const {
    std::lock_guard lock(FMutex);
    return FSettings;
}

QString TSQLConnection::DriverId() const { return DriverName().trimmed().toUpper(); }

const TSQLDialect& TSQLConnection::Dialect() const {
    const TSQLDialect* d = TSQLDialect::Find(DriverName());
    if (!d) DatabaseError(QStringLiteral("Controlador de base de datos desconocido: \"%1\"").arg(DriverName()), this);
    return *d;
}

// Makes the calling thread's entry when there is none, without connecting. The reference stays
// good after the lock is released, because std::map does not move its nodes on insertion and
// entries are not erased while the component lives.
TSQLConnection::ThreadConnection& TSQLConnection::Current() {
    ThreadConnections& t = ThisThread();
    std::lock_guard lock(FMutex);
    auto it = FThreads.find(t.Serial);
    if (it != FThreads.end()) return it->second;
    ThreadConnection c;
    c.Name = QStringLiteral("varnek-sql-%1-%2").arg(FSerial).arg(t.Serial);
    // Registers the name and the cache with the thread, whose end then closes what this entry
    // opened. The copy placed in the map shares the same cache object.
    t.Names.push_back(c.Name);
    t.Statements.push_back(c.Statements);
    return FThreads.emplace(t.Serial, c).first->second;
}

// Looks up without creating an entry, so asking for the state of a thread that has not used the
// component leaves no trace. Null means just that.
const TSQLConnection::ThreadConnection* TSQLConnection::FindCurrent() const {
    const uint64_t serial = ThisThread().Serial;
    std::lock_guard lock(FMutex);
    auto it = FThreads.find(serial);
    return it == FThreads.end() ? nullptr : &it->second;
}

// Reports what Qt knows locally; no query is sent to find out whether the server still answers.
bool TSQLConnection::Connected() const {
    const ThreadConnection* c = FindCurrent();
    return c && QSqlDatabase::contains(c->Name) && QSqlDatabase::database(c->Name, false).isOpen();
}

QSqlDatabase TSQLConnection::Connection() {
    ThreadConnection& c = Current();
    // The handle lives in this inner block so that it is gone before removeDatabase below, when
    // the connection turns out to be closed.
    if (QSqlDatabase::contains(c.Name)) {
        QSqlDatabase db = QSqlDatabase::database(c.Name, false);
        if (db.isOpen()) return db;
    }
    const TSQLDialect& dialect = Dialect();
    if (!QSqlDatabase::isDriverAvailable(dialect.QtDriver()))
        DatabaseError(QStringLiteral("El controlador %1 (%2) de Qt SQL no está instalado")
                          .arg(dialect.DriverId(), dialect.QtDriver()),
                      this);
    // Runs before SettingsCopy, so server, user or password set in the event count for this
    // connect. The dialect is already chosen by then, so a new driver name does not change it.
    if (BeforeConnect) BeforeConnect(this);
    c.Statements->Clear();
    // A closed connection stays registered under its name with its old driver and settings. It has
    // to go before addDatabase can use the name afresh.
    if (QSqlDatabase::contains(c.Name)) QSqlDatabase::removeDatabase(c.Name);
    QSqlDatabase db = QSqlDatabase::addDatabase(dialect.QtDriver(), c.Name);
    const TSQLConnectionSettings s = SettingsCopy();
    dialect.Configure(db, s);
    if (!db.open()) {
        const QSqlError e = db.lastError();
        // The error is copied first, then the last handle is dropped, so that removeDatabase does
        // not find the connection in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c.Name);
        RaiseError(ESQLError::TKind::Connection, QStringLiteral("No se pudo conectar con la base de datos \"%1\"").arg(s.Database), e, QString(),
                   QStringLiteral("TSQLConnection::Open"));
    }
    // A fresh connection has no transaction, whatever the flag kept from one that was lost.
    c.InTransaction = false;
    // The connection is already open here, so statements the event runs on this component get it
    // back from Connection() instead of connecting again. If the event throws, the closed
    // connection is replaced on the next use.
    if (AfterConnect) {
        try {
            AfterConnect(this);
        } catch (...) {
            db.close();
            throw;
        }
    }
    return db;
}

void TSQLConnection::Open() { Connection(); }

void TSQLConnection::Close() {
    const ThreadConnection* c = FindCurrent();
    if (!c || !QSqlDatabase::contains(c->Name)) return;
    // Releases the prepared statements while their connection is still open.
    c->Statements->Clear();
    QSqlDatabase db = QSqlDatabase::database(c->Name, false);
    if (db.isOpen() && c->InTransaction) db.rollback();
    db.close();
    // Goes through Current() because FindCurrent gives a const entry. Name and entry remain, and
    // the next use connects again.
    Current().InTransaction = false;
}

void TSQLConnection::RaiseError(ESQLError::TKind Kind, const QString& What, const QSqlError& Error,
                                const QString& Statement, const QString& Function) const {
    // The driver's text goes in front unless the database's text already contains it: "Unable to
    // execute" and "no such table" give "Unable to execute: no such table".
    QString text = Error.databaseText().trimmed();
    const QString driverText = Error.driverText().trimmed();
    if (text.isEmpty()) text = driverText;
    else if (!driverText.isEmpty() && !text.contains(driverText)) text = driverText + QStringLiteral(": ") + text;
    QString password;
    {
        // The lock ends with this block, since DriverId() below takes the same mutex.
        std::lock_guard lock(FMutex);
        password = FSettings.Password;
    }
    // Done before text enters msg and ESQLError, so both carry the masked form.
    if (password.size() >= 3) text.replace(password, QStringLiteral("****"));
    const QString driver = DriverId();
    QString msg = QStringLiteral("%1 [%2]: %3").arg(What, driver, text);
    if (!Statement.isEmpty()) msg += QLatin1Char('\r') + Statement;
    if (!objectName().isEmpty()) msg = objectName() + QStringLiteral(": ") + msg;
    throw ESQLError(Kind, msg, driver, Function, Statement, text, Error.nativeErrorCode());
}

QString TSQLConnection::ResolveSQL(const QString& Sql) const { return ResolveConditionalSections(Sql, DriverId()); }

QSqlQuery TSQLConnection::Execute(const QString& Sql, const TParams* Params, bool ForwardOnly,
                                  const QString& Function) {
    return ExecuteResolved(ResolveSQL(Sql), Params, ForwardOnly,
                           Function.isEmpty() ? QStringLiteral("TSQLConnection::Execute") : Function);
}

// "a = :X or b = :X" becomes "a = $1 or b = $2" when Numbered, with the value of X twice in
// Values. The copying relies on FindSQLMarkers giving the markers in order of position. Params may
// be null as long as the statement has no markers.
QString TSQLConnection::BindMarkers(const QString& Resolved, const TParams* Params, bool Numbered,
                                    std::vector<QVariant>& Values) const {
    const TSQLDialect& dialect = Dialect();
    // Each occurrence of a marker becomes a placeholder of its own bound to its parameter's value.
    QString text;
    // Must start empty, because the placeholder number is taken from its size.
    Values.clear();
    qsizetype from = 0;
    for (const TSQLMarker& m : FindSQLMarkers(Resolved)) {
        const TParam* p = Params ? Params->FindParam(m.Name) : nullptr;
        if (!p) DatabaseError(QStringLiteral("Parámetro '%1' no encontrado").arg(m.Name), this);
        text += QStringView(Resolved).mid(from, m.Position - from);
        if (Numbered) text += QLatin1Char('$') + QString::number(Values.size() + 1);
        else text += QLatin1Char('?');
        from = m.Position + m.Length;
        Values.push_back(dialect.ToDatabase(p->Value(), p->DataType()));
    }
    // Past a marker from is above 0, even for one at position 0, so 0 means there was none.
    if (from == 0) return Resolved;
    text += QStringView(Resolved).mid(from);
    return text;
}

QSqlQuery TSQLConnection::ExecuteResolved(const QString& Resolved, const TParams* Params, bool ForwardOnly,
                                          const QString& Function) {
    QSqlDatabase db = Connection();
    std::vector<QVariant> values;
    const QString text = BindMarkers(Resolved, Params, false, values);
    // Resolved goes along as the text to show, so an error quotes the statement with its :NAME
    // markers instead of placeholders.
    return Run(db, text, values, Resolved, Function, ForwardOnly);
}

TStatementCache& TSQLConnection::Statements() {
    // Connects first, because a new connect empties the cache.
    Connection();
    return *Current().Statements;
}

QSqlQuery TSQLConnection::ExecuteBound(const QString& Text, const std::vector<QVariant>& Values,
                                       const QString& Function) {
    return Run(Connection(), Text, Values, Text, Function, true);
}

QSqlQuery TSQLConnection::Run(QSqlDatabase Db, const QString& Text, const std::vector<QVariant>& Values,
                              const QString& Shown, const QString& Function, bool ForwardOnly) {
    QSqlQuery q(Db);
    // Qt needs this before the statement is prepared or executed for it to take effect.
    q.setForwardOnly(ForwardOnly);
    // Without values the text is executed directly, with no prepare step.
    if (Values.empty()) {
        if (!q.exec(Text)) RaiseError(QStringLiteral("Error al ejecutar la sentencia"), q.lastError(), Shown, Function);
        return q;
    }
    if (!q.prepare(Text)) RaiseError(QStringLiteral("Error al preparar la sentencia"), q.lastError(), Shown, Function);
    for (const QVariant& v : Values)
        q.addBindValue(v);
    if (!q.exec()) RaiseError(QStringLiteral("Error al ejecutar la sentencia"), q.lastError(), Shown, Function);
    return q;
}

int TSQLConnection::ExecSQL(const QString& Sql) {
    // With null Params, a :NAME marker in Sql raises an error before anything is sent.
    return Execute(Sql, nullptr, true, QStringLiteral("TSQLConnection::ExecSQL")).numRowsAffected();
}

int TSQLConnection::ExecSQL(const QString& Sql, const TParams& Params) {
    return Execute(Sql, &Params, true, QStringLiteral("TSQLConnection::ExecSQL")).numRowsAffected();
}

void TSQLConnection::StartTransaction(bool Immediate) {
    // Connecting comes before the flag is tested, since a reconnect resets it.
    QSqlDatabase db = Connection();
    ThreadConnection& c = Current();
    if (c.InTransaction) DatabaseError(QStringLiteral("Ya hay una transacción activa"), this);
    if (Immediate && Dialect().HasFeature(TSQLDialect::TFeature::ImmediateTransactions)) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            RaiseError(ESQLError::TKind::Transaction, QStringLiteral("No se pudo iniciar la transacción"), q.lastError(),
                       QString(), QStringLiteral("TSQLConnection::StartTransaction"));
    } else if (!db.transaction())
        RaiseError(ESQLError::TKind::Transaction, QStringLiteral("No se pudo iniciar la transacción"), db.lastError(), QString(),
                   QStringLiteral("TSQLConnection::StartTransaction"));
    // Set after the begin succeeded, so a failed start leaves no transaction to end.
    c.InTransaction = true;
}

void TSQLConnection::Commit() {
    ThreadConnection& c = Current();
    if (!c.InTransaction) DatabaseError(QStringLiteral("No hay una transacción activa"), this);
    QSqlDatabase db = QSqlDatabase::database(c.Name, false);
    if (!db.commit())
        RaiseError(ESQLError::TKind::Transaction, QStringLiteral("No se pudo confirmar la transacción"), db.lastError(), QString(),
                   QStringLiteral("TSQLConnection::Commit"));
    // A failed commit throws above and leaves the flag set, so a TSQLTransaction guard still rolls
    // back when it is left.
    c.InTransaction = false;
}

void TSQLConnection::Rollback() {
    ThreadConnection& c = Current();
    if (!c.InTransaction) DatabaseError(QStringLiteral("No hay una transacción activa"), this);
    // Cleared before the attempt, so a rollback that fails does not make the next StartTransaction
    // refuse to begin.
    c.InTransaction = false;
    QSqlDatabase db = QSqlDatabase::database(c.Name, false);
    if (!db.rollback())
        RaiseError(ESQLError::TKind::Transaction, QStringLiteral("No se pudo deshacer la transacción"), db.lastError(), QString(),
                   QStringLiteral("TSQLConnection::Rollback"));
}

// Tells what StartTransaction recorded for this thread; a BEGIN sent through ExecSQL is not seen.
bool TSQLConnection::InTransaction() const {
    const ThreadConnection* c = FindCurrent();
    return c && c->InTransaction;
}

// The transaction belongs to the calling thread, so the guard has to be committed and destroyed
// there too. Without JoinOpen, an open transaction makes StartTransaction raise.
TSQLTransaction::TSQLTransaction(TSQLConnection& Connection, bool Immediate, bool JoinOpen) : FConnection(Connection) {
    if (JoinOpen && FConnection.InTransaction()) {
        FDone = true;  // the owner of the open transaction ends it
        return;
    }
    FConnection.StartTransaction(Immediate);
}

TSQLTransaction::~TSQLTransaction() {
    // The transaction may have been ended directly on the connection; a second rollback would
    // raise.
    if (FDone || !FConnection.InTransaction()) return;
    try {
        FConnection.Rollback();
    } catch (...) {
        // The connection may already be gone; nothing is left to undo then.
    }
}

void TSQLTransaction::Commit() {
    if (FDone) return;
    // FDone stays false if this throws, which leaves the rollback to the destructor.
    FConnection.Commit();
    FDone = true;
}

}  // namespace db
