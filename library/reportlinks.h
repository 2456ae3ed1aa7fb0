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

/// A report dataset owned by Owner that shows DataSet under UserName with these aliases.
inline TGnReportDataSet* CrearDatosReporte(QObject* Owner, const char* Name, const char* UserName,
                                           db::TDataSet* DataSet, const QStringList& Aliases) {
    auto* r = new TGnReportDataSet(Owner, QString::fromLatin1(Name));
    r->UserName = QString::fromLatin1(UserName);
    r->DataSet = DataSet;
    r->FieldAliases = Aliases;
    return r;
}

/// Buttons of the report preview, combined as flags.
enum TGnPreviewButton : unsigned {
    pbPrint = 1u << 0,
    pbLoad = 1u << 1,
    pbSave = 1u << 2,
    pbExport = 1u << 3,
    pbZoom = 1u << 4,
    pbFind = 1u << 5,
    pbOutline = 1u << 6,
    pbPageSetup = 1u << 7,
    pbTools = 1u << 8,
    pbEdit = 1u << 9,
    pbNavigator = 1u << 10,
    pbExportQuick = 1u << 11,
};
using TGnPreviewButtons = unsigned;
/// The full button set.
constexpr TGnPreviewButtons pbAllButtons = (1u << 12) - 1;

/// How the report's preview shows.
struct TGnPreviewOptions {
    TGnPreviewButtons Buttons = pbAllButtons;
    /// Zoom in percent.
    int Zoom = 100;
};

/// A category of report variables: its caption and its variables' names. The template holds
/// no values; OnGetValue supplies them when the report is prepared.
struct TGnReportVariableCategory {
    QString Category;
    QStringList Names;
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

    /// The report variables by category, in order.
    QList<TGnReportVariableCategory> Variables;
    TGnPreviewOptions PreviewOptions;
    /// Prints on the system's default printer.
    bool PrintToDefault = true;
    /// The report's script lines; empty: no script.
    QStringList ScriptText;

    /// The variable names of a category; empty when there is no such category.
    QStringList VariableNames(const QString& Category) const {
        for (const TGnReportVariableCategory& c : Variables)
            if (c.Category == Category) return c.Names;
        return {};
    }
};
