/*
 * Keeps the open sessions in a hash by identifier, with each access under one mutex. Open adds an
 * entry and sweeps out expired ones, Touch checks and refreshes one, and Close removes it. Callers
 * get copies, so a change to a session counts only once Update has stored it.
 */
#include "appserver/sessions.h"

#include "appserver/passwords.h"
#include "remote/errors.h"

#include <QCryptographicHash>

namespace appserver {

int32_t SessionNumber(const QString& id) {
    bool ok = false;
    const int v = id.toInt(&ok);
    // "42" gives 42, while "0", "-3" and "3000000000" (too large for int) go on to the hash.
    if (ok && v > 0) return v;
    const QByteArray h = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256);
    const uint32_t n = uint32_t(uint8_t(h[0])) << 24 | uint32_t(uint8_t(h[1])) << 16 |
                       uint32_t(uint8_t(h[2])) << 8 | uint32_t(uint8_t(h[3]));
    // The mask keeps the number from being negative and the set bit keeps it from being 0:
    // 0x80000000 becomes 1.
    return int32_t(n & 0x7FFFFFFF) | 1;
}

TSession TSessions::Open(const QString& user, const QString& userType, const QString& peer) {
    TSession s;
    s.User = user;
    s.UserType = userType;
    s.Peer = peer;
    // The steady clock does not jump when the system time is set, so such a change expires no
    // session.
    s.LastUse = std::chrono::steady_clock::now();
    QMutexLocker lock(&FMutex);
    // Expired sessions are dropped here, so the table does not grow with abandoned ones.
    const auto now = s.LastUse;
    for (auto it = FSessions.begin(); it != FSessions.end();)
        it = now - it->LastUse > FIdle ? FSessions.erase(it) : std::next(it);
    // A new identifier whose number no open session has, so numbers name one session.
    for (;;) {
        s.Id = RandomToken();
        s.Number = SessionNumber(s.Id);
        bool taken = false;
        for (const auto& o : std::as_const(FSessions)) taken = taken || o.Number == s.Number;
        if (!taken) break;
    }
    FSessions.insert(s.Id, s);
    return s;
}

TSession TSessions::Touch(const QString& id) {
    QMutexLocker lock(&FMutex);
    auto it = FSessions.find(id);
    if (id.isEmpty() || it == FSessions.end())
        throw remote::ESessionError(QStringLiteral("La llamada no tiene una sesión válida; inicie sesión de nuevo"));
    const auto now = std::chrono::steady_clock::now();
    // With a limit of 3600 seconds, a session last used exactly 3600 seconds ago still passes.
    if (now - it->LastUse > FIdle) {
        FSessions.erase(it);
        throw remote::ESessionError(QStringLiteral("La sesión expiró por inactividad; inicie sesión de nuevo"));
    }
    it->LastUse = now;
    return *it;
}

std::optional<TSession> TSessions::FindByNumber(int32_t number) {
    QMutexLocker lock(&FMutex);
    for (const auto& s : std::as_const(FSessions))
        if (s.Number == number) return s;
    return std::nullopt;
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
    // Expired sessions that neither Open nor Touch has dropped yet are counted too.
    return int(FSessions.size());
}

} // namespace appserver
