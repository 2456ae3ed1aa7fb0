#include "appserver/sessions.h"

#include "appserver/passwords.h"
#include "remote/errors.h"

namespace appserver {

TSession TSessions::Open(const QString& user, const QString& userType, const QString& peer) {
    TSession s{RandomToken(), user, userType, peer, {}, {}, std::chrono::steady_clock::now()};
    QMutexLocker lock(&FMutex);
    // Expired sessions are dropped here, so the table does not grow with abandoned ones.
    const auto now = s.LastUse;
    for (auto it = FSessions.begin(); it != FSessions.end();)
        it = now - it->LastUse > FIdle ? FSessions.erase(it) : std::next(it);
    FSessions.insert(s.Id, s);
    return s;
}

TSession TSessions::Touch(const QString& id) {
    QMutexLocker lock(&FMutex);
    auto it = FSessions.find(id);
    if (id.isEmpty() || it == FSessions.end())
        throw remote::ESessionError(QStringLiteral("La llamada no tiene una sesión válida; inicie sesión de nuevo"));
    const auto now = std::chrono::steady_clock::now();
    if (now - it->LastUse > FIdle) {
        FSessions.erase(it);
        throw remote::ESessionError(QStringLiteral("La sesión expiró por inactividad; inicie sesión de nuevo"));
    }
    it->LastUse = now;
    return *it;
}

void TSessions::Update(const TSession& s) {
    QMutexLocker lock(&FMutex);
    auto it = FSessions.find(s.Id);
    if (it != FSessions.end()) *it = s;
}

void TSessions::Close(const QString& id) {
    QMutexLocker lock(&FMutex);
    FSessions.remove(id);
}

int TSessions::Count() {
    QMutexLocker lock(&FMutex);
    return int(FSessions.size());
}

} // namespace appserver
