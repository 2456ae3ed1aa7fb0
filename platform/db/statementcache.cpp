/*
 * Keeps a bounded set of prepared statements by text and drops the one used longest ago. Lookups
 * and additions take the mutex and then call Find or Add, which stamp the entry from a growing
 * clock and expect the lock to be held already.
 */
#include "db/statementcache.h"

#include <atomic>

namespace db {

TStatementCache::TEntry* TStatementCache::Find(const QString& Text) {
    const auto it = FEntries.find(Text);
    if (it == FEntries.end()) return nullptr;
    it->second.Used = ++FClock;
    return &it->second;
}

TStatementCache::TEntry& TStatementCache::Add(const QString& Text) {
    if (FEntries.size() >= kCapacity && !FEntries.count(Text)) {
        auto oldest = FEntries.begin();
        for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
            if (it->second.Used < oldest->second.Used) oldest = it;
        // Erasing the entry does not release the statement on the server, so its name waits here
        // for TakeEvicted.
        if (!oldest->second.ServerName.isEmpty()) FEvicted.push_back(oldest->second.ServerName);
        FEntries.erase(oldest);
    }
    TEntry& e = FEntries[Text];
    e.Used = ++FClock;
    return e;
}

TStatementCache::TKeptQuery* TStatementCache::Query(const QString& Text) {
    std::lock_guard lock(FMutex);
    TEntry* e = Find(Text);
    // An entry made by AddServerName has no query and gives null. The pointer outlives the lock,
    // but not the entry's eviction, replacement or removal.
    return e ? e->Query.get() : nullptr;
}

TStatementCache::TKeptQuery& TStatementCache::AddQuery(const QString& Text, QSqlQuery&& Q) {
    std::lock_guard lock(FMutex);
    TEntry& e = Add(Text);
    e.Query = std::make_unique<TKeptQuery>();
    e.Query->Query = std::move(Q);
    return *e.Query;
}

QByteArray TStatementCache::ServerName(const QString& Text) {
    std::lock_guard lock(FMutex);
    TEntry* e = Find(Text);
    return e ? e->ServerName : QByteArray();
}

QByteArray TStatementCache::NewServerName() {
    // One counter serves all caches of the process, so names never repeat between connections.
    static std::atomic<uint64_t> next{1};
    return "vnk_lectura_" + QByteArray::number(qulonglong(next++));
}

void TStatementCache::AddServerName(const QString& Text, const QByteArray& Name) {
    std::lock_guard lock(FMutex);
    Add(Text).ServerName = Name;
}

void TStatementCache::Forget(const QString& Text) {
    std::lock_guard lock(FMutex);
    FEntries.erase(Text);
}

std::vector<QByteArray> TStatementCache::TakeEvicted() {
    std::lock_guard lock(FMutex);
    return std::exchange(FEvicted, {});
}

void TStatementCache::Clear() {
    // Declared outside the locked block so that the queries are destroyed after the mutex is
    // released.
    std::map<QString, TEntry> gone;
    {
        std::lock_guard lock(FMutex);
        gone.swap(FEntries);
        FEvicted.clear();
    }
}

}  // namespace db
