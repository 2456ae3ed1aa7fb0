#pragma once
// The reading statements one thread's connection keeps prepared, by their text, so that
// running the same statement again costs a bind and a run, not a parse and a plan. SQLite
// keeps the driver's prepared query; PostgreSQL the name the statement is prepared under on
// the server. The connection empties it before it closes; a bounded number of statements is
// kept, the one used longest ago going first.
#include "db/field.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace db {

class TStatementCache {
public:
    /// Statements kept per connection.
    static constexpr size_t kCapacity = 64;

    /// A prepared driver query and the column layout it last gave, with what that layout
    /// was worked out from (the same key, the same layout).
    struct TKeptQuery {
        QSqlQuery Query;
        QByteArray LayoutKey;
        std::vector<TFieldDef> Layout;
    };
    /// The kept query of Text, or nullptr.
    TKeptQuery* Query(const QString& Text);
    /// Keeps Q (prepared for Text) and gives it back.
    TKeptQuery& AddQuery(const QString& Text, QSqlQuery&& Q);

    /// The server-side name Text is prepared under; empty when it is not.
    QByteArray ServerName(const QString& Text);
    /// A fresh name for a statement prepared on the server.
    static QByteArray NewServerName();
    void AddServerName(const QString& Text, const QByteArray& Name);
    /// Forgets Text (its server statement is left to the caller).
    void Forget(const QString& Text);
    /// The server statements pushed out since the last call, to be released by the caller.
    std::vector<QByteArray> TakeEvicted();

    /// Forgets everything (before the connection closes).
    void Clear();

private:
    struct TEntry {
        std::unique_ptr<TKeptQuery> Query;
        QByteArray ServerName;
        uint64_t Used = 0;
    };
    TEntry* Find(const QString& Text);
    TEntry& Add(const QString& Text);

    std::mutex FMutex;
    std::map<QString, TEntry> FEntries;
    std::vector<QByteArray> FEvicted;
    uint64_t FClock = 0;
};

}  // namespace db
