#pragma once
// The condition dialog of the query-by-example button: rows of field, comparison (named in
// Spanish, written as SQL) and value.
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
               const QList<host::TQbeCondition>& Current,
               const db::TSQLDialect& Dialect = host::QbeDefaultDialect());
    QList<host::TQbeCondition> Conditions() const;
    /// Adds a condition row (the "add" button adds an empty one).
    void AddRow(const host::TQbeCondition& C);
    /// Accepts only when every condition can be written; otherwise shows why and stays open
    /// with everything the user typed.
    void accept() override;

    /// Shows the dialog; the conditions when accepted, nullopt when cancelled.
    static std::optional<QList<host::TQbeCondition>> Ask(QWidget* Parent,
                                                         const db::TDataSet& Dataset,
                                                         const QList<host::TQbeCondition>& Current,
                                                         const db::TSQLDialect& Dialect = host::QbeDefaultDialect());

protected:
    bool eventFilter(QObject* O, QEvent* E) override;

private:
    void UpdateRow(int Row);
    /// Width of a choice box that shows the longest of Choices whole.
    int ChoiceWidth(const QStringList& Choices) const;
    struct TFieldInfo {
        QString Name, Label;
        db::TFieldType Type;
    };
    QList<TFieldInfo> FFields;
    QTableWidget* FTable;
    const db::TSQLDialect& FDialect;
};
