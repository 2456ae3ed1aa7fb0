/*
 * Names QObject children and looks them up by position or by name. The free functions read the
 * owner's child list directly, so positions shift when a child leaves it, and the TComponent
 * members pass themselves as the owner. SetName refuses a name that a sibling already bears.
 */
#include "component.h"

#include "dberrors.h"

namespace db {

int ComponentCount(const QObject* owner) { return owner ? int(owner->children().size()) : 0; }

QObject* Component(const QObject* owner, int index) {
    if (!owner || index < 0 || index >= ComponentCount(owner)) ListIndexError(index);
    return owner->children().at(index);
}

QObject* FindComponent(const QObject* owner, const QString& name) {
    // Unnamed children have an empty object name, so an empty search would otherwise return the
    // first of them.
    if (!owner || name.isEmpty()) return nullptr;
    for (QObject* c : owner->children())
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

int ComponentIndex(const QObject* component) {
    if (!component || !component->parent()) return -1;
    return int(component->parent()->children().indexOf(const_cast<QObject*>(component)));
}

TComponent::TComponent(QObject* owner, const QString& name) : QObject(owner) {
    if (!name.isEmpty()) SetName(name);
}

TComponent::~TComponent() = default;

void TComponent::SetName(const QString& name) {
    if (name.compare(objectName(), Qt::CaseInsensitive) != 0) {
        QObject* other = db::FindComponent(parent(), name);
        if (other && other != this)
            throw EComponentError(
                QStringLiteral("Ya existe un componente llamado %1").arg(name));
    }
    setObjectName(name);
}

} // namespace db
