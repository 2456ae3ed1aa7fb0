#pragma once
// Components: named objects that belong to an owner. Ownership is the QObject parent, so freeing
// an owner frees every component it owns. The owner's list of components is its children.
#include <QObject>
#include <QString>

namespace db {

/// Number of components an owner holds (its direct children).
int ComponentCount(const QObject* owner);
/// The component at a position of the owner's list; EListError when out of range.
QObject* Component(const QObject* owner, int index);
/// The owner's component of that name (letter case ignored), or nullptr.
QObject* FindComponent(const QObject* owner, const QString& name);
/// Position of a component in its owner's list, -1 without owner.
int ComponentIndex(const QObject* component);

class TComponent : public QObject {
    Q_OBJECT
public:
    /// The component belongs to owner (nullptr: nobody frees it but its creator).
    explicit TComponent(QObject* owner = nullptr, const QString& name = QString());
    ~TComponent() override;

    QString Name() const { return objectName(); }
    /// Renames; a name another component of the same owner already has raises EComponentError.
    void SetName(const QString& name);
    QObject* Owner() const { return parent(); }

    int ComponentCount() const { return db::ComponentCount(this); }
    QObject* Components(int index) const { return db::Component(this, index); }
    QObject* FindComponent(const QString& name) const { return db::FindComponent(this, name); }
    int ComponentIndex() const { return db::ComponentIndex(this); }
};

} // namespace db
