#pragma once
// The condition dialog of the query-by-example button: rows of field, operator and value.
#include "host/qbeliteral.h"

#include <QDialog>
#include <optional>

class QTableWidget;

namespace db {
class TDataSet;
}

class TQbeDialog : public QDialog {
    Q_OBJECT
public:
    TQbeDialog(QWidget* Parent, const db::TDataSet& Dataset,
               const QList<host::TQbeCondition>& Current);
    QList<host::TQbeCondition> Conditions() const;

    /// Shows the dialog; the conditions when accepted, nullopt when cancelled.
    static std::optional<QList<host::TQbeCondition>> Ask(QWidget* Parent,
                                                         const db::TDataSet& Dataset,
                                                         const QList<host::TQbeCondition>& Current);

private:
    void AddRow(const host::TQbeCondition& C);
    struct TFieldInfo {
        QString Name, Label;
        db::TFieldType Type;
    };
    QList<TFieldInfo> FFields;
    QTableWidget* FTable;
};
