#pragma once
// What an application server offers to its connections, whether it runs in the caller's
// process or behind the HTTPS daemon. A server implements this; the link calls it.
//
// Every call but Login carries the session Login handed out. Failures are thrown as the
// classes of remote/errors.h (ELoginRefused, ESessionError, EUnknownMethod, EProviderError,
// EArgumentError); any other exception reaches the client as EServerError with its message.
#include "rtl/variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class TParams;
}

namespace remote {

/// What a login answers: the session and the user's type as the server keeps it (may be empty).
struct TLoginAnswer {
    QString Session;
    QString UserType;
};

class IServer {
public:
    virtual ~IServer() = default;

    /// Checks the user's password and opens a session; returns its identifier.
    /// Peer is the caller's address ("in-process" for the local path).
    virtual QString Login(const QString& user, const QString& password, const QString& peer) = 0;
    /// The same login, with the user's type; a server that keeps no types need not override it.
    virtual TLoginAnswer LoginUser(const QString& user, const QString& password, const QString& peer) {
        return {Login(user, password, peer), QString()};
    }
    /// Ends a session; an unknown session is ignored.
    virtual void Logout(const QString& session) = 0;
    /// Calls a method of the application-server object by name. Args are by reference: the
    /// server may change any of them and the caller gets them back.
    virtual rtl::Variant Invoke(const QString& session, const QString& method,
                                std::vector<rtl::Variant>& args) = 0;
    /// The XML data packet of a provider's rows for a statement and its parameters.
    virtual QByteArray GetRecords(const QString& session, const QString& provider,
                                  const QString& commandText, const db::TParams& params) = 0;
    /// The names of the server's providers.
    virtual QStringList ProviderNames(const QString& session) = 0;
};

} // namespace remote
