#include "screen/tradiogroup.h"

#include "host/application.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget* Parent) : QGroupBox(Parent), FGroup(new QButtonGroup(this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 2, 4, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    // idClicked comes from user clicks, not from setChecked; the id is the item's index, as
    // Rebuild assigns it.
    connect(FGroup, &QButtonGroup::idClicked, this, [this](int id) {
        // Clicking the item already chosen chooses nothing: no click event.
        if (id == ItemIndex()) return;
        FIndex = id;
        if (OnClick) host::Application()->HandleEvent([this] { OnClick(this); });
    });
    connect(FGroup, &QButtonGroup::buttonToggled, this, [this] { TabStop(); });
}

void TRadioGroup::TabStop() {
    // One tab stop for the group, on its chosen item (the first when none is chosen); the
    // arrow keys move between the items.
    const QList<QAbstractButton*> buttons = FGroup->buttons();
    QAbstractButton* stop = FGroup->checkedButton();
    if (!stop && !buttons.isEmpty()) stop = buttons.first();
    for (QAbstractButton* b : buttons) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioGroup::setItems(const QStringList& Items) {
    FItems = Items;
    Rebuild();
}

void TRadioGroup::setColumns(int Columns) {
    FColumns = std::max(1, Columns);
    Rebuild();
}

// An index beyond the present items reads as -1, though FIndex still holds it.
int TRadioGroup::ItemIndex() const { return FIndex >= 0 && FIndex < FItems.size() ? FIndex : -1; }

void TRadioGroup::setItemIndex(int Index) {
    FIndex = Index;  // kept when the items come later
    if (QAbstractButton* b = FGroup->button(Index)) {
        b->setChecked(true);
    } else if (QAbstractButton* c = FGroup->checkedButton()) {
        // An exclusive group doesn't let its checked button be unchecked, so the rule is lifted
        // for a moment.
        FGroup->setExclusive(false);
        c->setChecked(false);
        FGroup->setExclusive(true);
    }
}

QRadioButton* TRadioGroup::Button(int Index) const {
    return qobject_cast<QRadioButton*>(FGroup->button(Index));
}

void TRadioGroup::Rebuild() {
    for (QAbstractButton* b : FGroup->buttons()) {
        FGroup->removeButton(b);
        delete b;
    }
    auto* grid = static_cast<QGridLayout*>(layout());
    const int perColumn = std::max(1, (int(FItems.size()) + FColumns - 1) / FColumns);
    for (int i = 0; i < FItems.size(); ++i) {
        auto* b = new QRadioButton(FItems[i], this);
        b->setObjectName(QStringLiteral("%1Item%2").arg(objectName()).arg(i));
        // Rows no taller than the design's box holds, so the round marks never overlap.
        b->setFixedHeight(std::min(b->sizeHint().height(), 16));
        FGroup->addButton(b, i);
        grid->addWidget(b, i % perColumn, i / perColumn);
    }
    setItemIndex(FIndex);
    TabStop();
}
