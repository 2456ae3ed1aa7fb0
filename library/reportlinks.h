#pragma once
// The design-time side of the error report's components: the report with its variable
// resolver and report datasets, and a report dataset (user name, dataset, field aliases).
// The report engine reads these settings when the report is prepared.
#include "db/component.h"
#include "db/dataset.h"
#include "rtl/variant.h"

#include <QPointer>
#include <QStringList>
#include <functional>

class TGnReportDataSet : public db::TComponent {
    Q_OBJECT
public:
    explicit TGnReportDataSet(QObject* AOwner = nullptr, const QString& AName = QString())
        : db::TComponent(AOwner, AName) {}

    /// The name the report template refers to the dataset by.
    QString UserName;
    /// The dataset shown; may be bound at run time.
    QPointer<db::TDataSet> DataSet;
    /// Field names the template may use.
    QStringList FieldAliases;
};

class TGnReport : public db::TComponent {
    Q_OBJECT
public:
    explicit TGnReport(QObject* AOwner = nullptr, const QString& AName = QString())
        : db::TComponent(AOwner, AName) {}

    /// Resolves a report variable by name.
    std::function<void(const QString& VarName, rtl::Variant& Value)> OnGetValue;
    /// The report datasets the template uses, in order.
    QList<QPointer<TGnReportDataSet>> DataSets;
};
