/*
 * Supplies the session globals in two stages, from the load parameters and then from the server's
 * answer, with helpers for the computer's address and a numeric session.
 */
#include "host/session.h"

#include "host/ugnproce.h"

#include <QCryptographicHash>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace host {

QString LocalAddress() {
    QString result = QStringLiteral("127.0.0.1");
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface can come without an address, so the null test must precede the family test.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char buf[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) {
            result = QString::fromLatin1(buf);
            break;
        }
    }
    freeifaddrs(list);
    return result;
}

int32_t SessionNumber(const QString& Session) {
    bool ok = false;
    const int v = Session.toInt(&ok);
    // "42" gives 42, while "0", "-5" or a number too large for int goes on to the hash.
    if (ok && v > 0) return v;
    const QByteArray h = QCryptographicHash::hash(Session.toUtf8(), QCryptographicHash::Sha256);
    const uint32_t n = (uint8_t(h[0]) << 24 | uint8_t(h[1]) << 16 | uint8_t(h[2]) << 8 | uint8_t(h[3]));
    // The mask drops the sign bit and the final 1 rules out zero: 0x80000000 becomes 1.
    return int32_t(n & 0x7FFFFFFF) | 1;
}

void FillSessionFromParameters() {
    gStCodiUsua = gStParUsu.trimmed();
    gStPassUsua = gStParPas;
    gStCodiEmpr = gStParEmp.trimmed();
    gStDirIP = LocalAddress();
}

void FillSessionFromServer(const QString& TipoUsuario, int32_t SessionID) {
    gStTipoUsuario = TipoUsuario;
    gInSessionID = SessionID;
}

} // namespace host
