#pragma once
// The radio group: a captioned box of mutually exclusive items laid out in columns, filled
// column by column. ItemIndex is the checked item (-1 for none, also set before the items); a click on an item by the
// user sets it and then runs OnClick, unless the item was already checked. Setting ItemIndex in code runs nothing.
#include <QGroupBox>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ Items WRITE setItems)
    Q_PROPERTY(int columns READ Columns WRITE setColumns)
    Q_PROPERTY(int itemIndex READ ItemIndex WRITE setItemIndex)
public:
    explicit TRadioGroup(QWidget* Parent = nullptr);

    QStringList Items() const { return FItems; }
    void setItems(const QStringList& Items);
    int Columns() const { return FColumns; }
    void setColumns(int Columns);
    int ItemIndex() const;
    void setItemIndex(int Index);
    /// The button of an item (tests and focus), nullptr out of range.
    QRadioButton* Button(int Index) const;

    std::function<void(QObject* Sender)> OnClick;

private:
    void Rebuild();
    void TabStop();
    QStringList FItems;
    int FColumns = 1;
    int FIndex = -1;
    QButtonGroup* FGroup;
};
