#pragma once
// The host's client dataset: the statement sent to the provider as lines, its parameters
// rebuilt from the statement's markers when the lines are replaced, and the suite's company
// and audit settings.
#include "db/clientdataset.h"
#include "db/datasource.h"

#include <QStringList>

class SClientDataSet : public db::TClientDataSet {
    Q_OBJECT
public:
    explicit SClientDataSet(QObject* AOwner = nullptr, const QString& AName = QString());

    /// The statement lines.
    const QStringList& SQL() const { return FSQL; }
    /// Replaces the lines; Params then holds one parameter per :NAME marker, keeping the
    /// type and value of a parameter of the same name.
    void SetSQL(const QStringList& Lines);
    /// The lines joined with line breaks: the statement as last opened.
    QString SQLText() const { return FSQL.join(u'\n'); }
    void SetSQLText(const QString& Text) { SetSQL(Text.split(u'\n')); }

    int Company() const { return FCompany; }
    void SetCompany(int Company) { FCompany = Company; }
    bool SAuditFields() const { return FSAuditFields; }
    void SetSAuditFields(bool V) { FSAuditFields = V; }

protected:
    /// The statement goes to the provider as the command text.
    void InternalOpen() override;
    void BeforeRequest() override;

private:
    QStringList FSQL;
    int FCompany = 0;
    bool FSAuditFields = false;
};

/// The host's data source.
class SDataSource : public db::TDataSource {
    Q_OBJECT
public:
    explicit SDataSource(QObject* AOwner = nullptr, const QString& AName = QString())
        : db::TDataSource(AOwner, AName) {}
};
