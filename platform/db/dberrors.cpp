/*
 * Both helpers always throw, so callers such as TFieldDefs::Items go on after a failed check
 * without returning themselves.
 */
#include "dberrors.h"

namespace db {

void DatabaseError(const QString& message, const QObject* component) {
    if (component && !component->objectName().isEmpty())
        throw rtl::EDatabaseError(component->objectName() + QStringLiteral(": ") + message);
    throw rtl::EDatabaseError(message);
}

void ListIndexError(int index) {
    throw rtl::EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
}

} // namespace db
