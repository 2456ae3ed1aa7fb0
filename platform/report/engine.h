#pragma once
// Preparing a report: the bands of a template laid out on pages from the report's datasets.
#include "report/pages.h"
#include "report/template.h"
#include "rtl/datetime.h"
#include "rtl/variant.h"

#include <QPointer>
#include <functional>

namespace db {
class TDataSet;
}

namespace report {

class TReportDataSet;

/// What the engine reads while preparing.
struct TEngineInput {
    const TReportTemplate* Template = nullptr;
    QList<QPointer<TReportDataSet>> DataSets;
    std::function<void(const QString&, rtl::Variant&)> GetValue;
    /// Date and time printed by [DATE] and [TIME].
    rtl::TDateTime Printed;
    /// Number of the first page prepared (pages already kept before these, plus one).
    int FirstPage = 1;
};

/// Lays out the template's bands; appends the pages to Pages. EReportError for a dataset or
/// field the template names and the report does not have.
void PreparePages(const TEngineInput& Input, TPreparedPages& Pages);

} // namespace report
