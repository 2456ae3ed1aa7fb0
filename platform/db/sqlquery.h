#pragma once
// A query: a dataset over a statement of an SQL connection. The statement's :NAME markers
// make its parameter list; {IF X}text{fi} sections are resolved against the driver of the
// connection when the query is prepared. Opening fetches every row into the dataset; posting
// an appended or edited row writes it to the statement's table by its key fields.
#include "db/dataset.h"
#include "db/param.h"
#include "db/sqlconnection.h"
#include "db/sqlrowposter.h"

#include <QPointer>
#include <QStringList>

namespace db {

class TRowSource;

class TSQLQuery : public TDataSet {
    Q_OBJECT
public:
    explicit TSQLQuery(QObject* owner = nullptr, const QString& name = QString());
    ~TSQLQuery() override;

    /// The connection the query runs on; rebinding closes and unprepares the query.
    TSQLConnection* Connection() const { return FConnection; }
    void SetConnection(TSQLConnection* Connection);

    /// The statement's lines, joined by line breaks. Setting them closes and unprepares the
    /// query and rebuilds the parameter list from the markers, keeping parameters (type,
    /// direction, value) whose names remain.
    const QStringList& SQL() const { return FSQL; }
    void SetSQL(const QStringList& Lines);
    QString Text() const { return FSQL.join(u'\n'); }

    TParams& Params() { return FParams; }
    const TParams& Params() const { return FParams; }
    TParam& ParamByName(const QString& Name) const { return FParams.ParamByName(Name); }
    int ParamCount() const { return FParams.Count(); }

    /// Resolves the statement's sections for the bound connection's driver. Opening and
    /// executing prepare an unprepared query first.
    void Prepare();
    void Unprepare() {
        FPrepared = false;
        FResolved.clear();
        FKeyKnown = false;
    }
    bool Prepared() const { return FPrepared; }
    /// The statement as prepared; empty while unprepared.
    const QString& ResolvedText() const { return FResolved; }

    /// Runs a statement that returns no rows.
    void ExecSQL();
    /// Rows changed by the last ExecSQL, or by the last row posted or deleted (-1 when the
    /// driver does not tell).
    int RowsAffected() const { return FRowsAffected; }

    /// The table posted rows are written to; taken from the statement's FROM while empty.
    const QString& UpdateTableName() const { return FUpdateTable; }
    void SetUpdateTableName(const QString& Table) { FUpdateTable = Table; }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalPost(const TRecord* oldRecord, const TRecord& newRecord) override;
    void InternalDelete(const TRecord& record) override;

private:
    TSQLConnection& CheckConnection() const;
    /// Fills the field definitions and the rows from an executed statement.
    void ReadRows(TRowSource& Source);
    void RunPosted(const TSQLBoundStatement& S, bool MustFindRow);
    TSQLRowPoster Poster();
    QString Function(const char* Operation) const;

    QPointer<TSQLConnection> FConnection;
    QStringList FSQL;
    TParams FParams;
    bool FPrepared = false;
    QString FResolved;
    int FRowsAffected = -1;
    QString FUpdateTable;
    bool FKeyKnown = false;
    QStringList FKeyTable, FKeyNames;
};

}  // namespace db
