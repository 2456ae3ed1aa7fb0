#pragma once
// SQuery: a query of the host's data-access layer, its statement as lines, typed parameters,
// and rows that can be edited and written back to its table.
#include "db/sqlquery.h"

/// A query of the host's data-access layer: the platform's query with the suite's settings
/// of the host component (neutral here).
class SQuery : public db::TSQLQuery {
    Q_OBJECT
public:
    explicit SQuery(QObject* AOwner = nullptr, const QString& AName = QString())
        : db::TSQLQuery(AOwner, AName) {}

    /// The lines joined with line breaks.
    QString SQLText() const { return Text(); }
    void SetSQLText(const QString& T) { SetSQL(T.split(u'\n')); }

    int Company() const { return FCompany; }
    void SetCompany(int V) { FCompany = V; }
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool V) { FDebugMode = V; }
    bool LogStatements() const { return FLogStatements; }
    void SetLogStatements(bool V) { FLogStatements = V; }

private:
    int FCompany = 0;
    bool FDebugMode = false;
    bool FLogStatements = false;
};
