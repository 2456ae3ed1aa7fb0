#pragma once
// The report components of the data modules: the report with its variable resolver and
// report datasets, and a report dataset (user name, dataset, field aliases), over the band
// report engine of platform/report.
#include "db/dataset.h"
#include "report/report.h"

#include <QStringList>

using report::pbAllButtons;
using report::TPreviewButtons;
using report::TPreviewOptions;

class TGnReportDataSet : public report::TReportDataSet {
    Q_OBJECT
public:
    explicit TGnReportDataSet(QObject* AOwner = nullptr, const QString& AName = QString())
        : report::TReportDataSet(AOwner, AName) {}
};

/// A report dataset owned by Owner that shows DataSet under UserName with these aliases.
inline TGnReportDataSet* CrearDatosReporte(QObject* Owner, const char* Name, const char* UserName,
                                           db::TDataSet* DataSet, const QStringList& Aliases) {
    auto* r = new TGnReportDataSet(Owner, QString::fromLatin1(Name));
    r->UserName = QString::fromLatin1(UserName);
    r->DataSet = DataSet;
    r->FieldAliases = Aliases;
    return r;
}

class TGnReport : public report::TReport {
    Q_OBJECT
public:
    explicit TGnReport(QObject* AOwner = nullptr, const QString& AName = QString())
        : report::TReport(AOwner, AName) {}
};
