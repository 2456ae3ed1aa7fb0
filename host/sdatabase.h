#pragma once
// SDatabase: a database connection of the host's data-access layer with the suite's settings.
#include "db/sqlconnection.h"

/// A connection of the host's data-access layer. Login prompt, host-managed transactions and
/// the isolation level keep their neutral values here: nothing in the library changes them.
class SDatabase : public db::TSQLConnection {
    Q_OBJECT
public:
    explicit SDatabase(QObject* AOwner = nullptr, const QString& AName = QString())
        : db::TSQLConnection(AOwner, AName) {}

    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool V) { FLoginPrompt = V; }
    bool HostTransaction() const { return FHostTransaction; }
    void SetHostTransaction(bool V) { FHostTransaction = V; }
    int IsolationLevel() const { return FIsolationLevel; }
    void SetIsolationLevel(int V) { FIsolationLevel = V; }

private:
    bool FLoginPrompt = false;
    bool FHostTransaction = false;
    int FIsolationLevel = 0;
};
