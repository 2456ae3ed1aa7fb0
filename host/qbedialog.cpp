/*
 * Lets the user edit query conditions in a table, one row per condition with a field box, a
 * comparison box and a value box. The rows themselves hold the state: Conditions reads them back
 * whenever the list is needed. Box positions serve as indexes into FFields and
 * host::QbeComparaciones(), so boxes and lists must keep the same order. Ask runs the dialog from
 * start to end, and accept tries the conditions before letting it close.
 */
#include "host/qbedialog.h"

#include "db/dataset.h"
#include "host/idioma.h"
#include "host/messagebox.h"
#include "rtl/exceptions.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TQbeDialog::TQbeDialog(QWidget* Parent, const db::TDataSet& Dataset,
                       const QList<host::TQbeCondition>& Current, const db::TSQLDialect& Dialect)
    : QDialog(Parent), FDialect(Dialect) {
    setWindowTitle(QStringLiteral("Condiciones de la consulta"));
    for (int i = 0; i < Dataset.FieldCount(); ++i) {
        const db::TField* f = Dataset.Fields()[i];
        if (f->Visible()) FFields.append({f->FieldName(), f->DisplayLabel(), f->DataType()});
    }
    // With no visible field, or none at all, the choices come from the field definitions, whose
    // name then serves as the label too.
    if (FFields.isEmpty())
        for (const db::TFieldDef& d : Dataset.FieldDefs()) FFields.append({d.Name, d.Name, d.DataType});
    FTable = new QTableWidget(0, 3, this);
    FTable->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Operador"),
                                       QStringLiteral("Valor")});
    FTable->horizontalHeader()->setStretchLastSection(true);
    auto* add = new QPushButton(QStringLiteral("&Agregar condición"), this);
    auto* remove = new QPushButton(QStringLiteral("&Quitar condición"), this);
    add->setEnabled(!FFields.isEmpty());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    host::BotonesEnEspanol(buttons);
    // The field and operator columns as wide as their longest choice, so no name is cut.
    QStringList labels;
    for (const TFieldInfo& f : FFields) labels << f.Label;
    FTable->setColumnWidth(0, ChoiceWidth(labels));
    QStringList comparaciones;
    for (const host::TQbeComparacion& c : host::QbeComparaciones())
        comparaciones << c.Nombre;
    FTable->setColumnWidth(1, ChoiceWidth(comparaciones));
    FTable->horizontalHeader()->setMinimumSectionSize(60);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(FTable);
    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    lay->addLayout(row);
    lay->addWidget(buttons);
    connect(add, &QPushButton::clicked, this, [this] { AddRow({}); });
    // The row being edited, or the last one when none is.
    connect(remove, &QPushButton::clicked, this, [this] {
        const int r = FTable->currentRow() >= 0 ? FTable->currentRow() : FTable->rowCount() - 1;
        if (r >= 0) FTable->removeRow(r);
    });
    // The pointer names QDialog::accept, but the call is virtual, so the accept button runs the
    // check in TQbeDialog::accept.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (const host::TQbeCondition& c : Current) AddRow(c);
    resize(std::max(560, FTable->columnWidth(0) + FTable->columnWidth(1) + 220), 300);
}

// Measures a throwaway combo box holding the choices, so its frame and arrow count too. It has no
// parent, hence the font set by hand.
int TQbeDialog::ChoiceWidth(const QStringList& Choices) const {
    QComboBox probe;
    probe.setFont(font());
    probe.addItems(Choices);
    probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return probe.sizeHint().width() + 4;
}

void TQbeDialog::AddRow(const host::TQbeCondition& C) {
    const int r = FTable->rowCount();
    FTable->insertRow(r);
    auto* field = new QComboBox;
    field->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const TFieldInfo& f : FFields) field->addItem(f.Label, f.Name);
    if (!C.Field.isEmpty()) field->setCurrentIndex(std::max(0, field->findData(C.Field)));
    auto* op = new QComboBox;
    for (const host::TQbeComparacion& c : host::QbeComparaciones())
        op->addItem(c.Nombre);
    const auto [comparacion, texto] = host::QbeComparacionDe(C.Operator, C.Value);
    // The entry points into the same list that filled the box, so its distance from the start is
    // the index: the third entry gives 2. A null entry leaves the first comparison selected.
    if (comparacion) op->setCurrentIndex(int(comparacion - host::QbeComparaciones().data()));
    auto* value = new QLineEdit(texto);
    FTable->setCellWidget(r, 0, field);
    FTable->setCellWidget(r, 1, op);
    FTable->setCellWidget(r, 2, value);
    // A box of the row taking the focus makes its row the current one ("Quitar condición").
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(op), static_cast<QWidget*>(value)})
        w->installEventFilter(this);
    // The value box tells what the field's type expects; operators without a value disable it.
    auto update = [this, field] {
        // The row is looked up at each change, because removing a row above moves this one: row 3
        // becomes 2 when row 1 goes.
        for (int i = 0; i < FTable->rowCount(); ++i)
            if (FTable->cellWidget(i, 0) == field) UpdateRow(i);
    };
    connect(field, &QComboBox::currentIndexChanged, this, update);
    connect(op, &QComboBox::currentIndexChanged, this, update);
    // The boxes got their first values before the signals were connected, so the row is brought up
    // to date by hand.
    UpdateRow(r);
}

void TQbeDialog::UpdateRow(int Row) {
    auto* field = static_cast<QComboBox*>(FTable->cellWidget(Row, 0));
    auto* op = static_cast<QComboBox*>(FTable->cellWidget(Row, 1));
    auto* value = static_cast<QLineEdit*>(FTable->cellWidget(Row, 2));
    const bool unary = host::QbeOperatorIsUnary(host::QbeComparaciones()[op->currentIndex()].Operador);
    value->setEnabled(!unary);
    // A row restored from Current has an empty field box when the dataset offers no fields; its
    // index of -1 must not reach FFields.
    value->setPlaceholderText(unary || field->currentIndex() < 0
                                  ? QString()
                                  : host::QbeValueHint(FFields[field->currentIndex()].Type));
}

// Builds each condition's SQL only to see whether it throws; the text is discarded. The first bad
// one is reported counting from 1, its value cell becomes current and the dialog stays open.
// Position i is also the table row, since Conditions skips rows only when there are no fields, and
// then it skips them all.
void TQbeDialog::accept() {
    const QList<host::TQbeCondition> conds = Conditions();
    for (qsizetype i = 0; i < conds.size(); ++i) {
        try {
            host::QbeConditionSql(conds[i], FDialect);
        } catch (const rtl::Exception& e) {
            host::MessageBox(QStringLiteral("Condición %1: %2").arg(i + 1).arg(e.Message()),
                             windowTitle(), host::MB_OK | host::MB_ICONERROR);
            FTable->setCurrentCell(int(i), 2);
            return;
        }
    }
    QDialog::accept();
}

QList<host::TQbeCondition> TQbeDialog::Conditions() const {
    QList<host::TQbeCondition> r;
    for (int i = 0; i < FTable->rowCount(); ++i) {
        auto* field = static_cast<QComboBox*>(FTable->cellWidget(i, 0));
        auto* op = static_cast<QComboBox*>(FTable->cellWidget(i, 1));
        auto* value = static_cast<QLineEdit*>(FTable->cellWidget(i, 2));
        if (field->currentIndex() < 0) continue;
        const TFieldInfo& f = FFields[field->currentIndex()];
        const host::TQbeComparacion& c = host::QbeComparaciones()[op->currentIndex()];
        // A comparison's fixed text goes around the typed one: if Antes and Despues were both "%",
        // abc would become %abc%. A unary operator takes the value box's text unchanged.
        r.append({f.Name, f.Type, c.Operador,
                  host::QbeOperatorIsUnary(c.Operador) ? value->text() : c.Antes + value->text() + c.Despues});
    }
    return r;
}

bool TQbeDialog::eventFilter(QObject* O, QEvent* E) {
    if (E->type() == QEvent::FocusIn)
        for (int r = 0; r < FTable->rowCount(); ++r)
            for (int c = 0; c < FTable->columnCount(); ++c)
                if (FTable->cellWidget(r, c) == O) FTable->setCurrentCell(r, c);
    return QDialog::eventFilter(O, E);
}

std::optional<QList<host::TQbeCondition>> TQbeDialog::Ask(QWidget* Parent, const db::TDataSet& Dataset,
                                                          const QList<host::TQbeCondition>& Current,
                                                          const db::TSQLDialect& Dialect) {
    TQbeDialog dlg(Parent, Dataset, Current, Dialect);
    // Cancelling gives nullopt, which differs from an accepted empty list: that one means no
    // conditions.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Conditions();
}
