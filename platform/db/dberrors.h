#pragma once
// Raising the data-access layer's errors with the platform's messages.
#include "rtl/exceptions.h"

#include <QObject>
#include <QString>

namespace db {

class EComponentError : public rtl::Exception {
public:
    using Exception::Exception;
};

/// EDatabaseError with the message, prefixed by "Name: " when the component has a name.
[[noreturn]] void DatabaseError(const QString& message, const QObject* component = nullptr);
/// EListError "Índice de lista fuera de límites (%d)".
[[noreturn]] void ListIndexError(int index);

} // namespace db
