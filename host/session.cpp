#include "host/session.h"

#include "host/ugnproce.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace host {

QString LocalAddress() {
    QString result = QStringLiteral("127.0.0.1");
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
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
