/*
 * Connects to an application server, in this process or over HTTPS, and runs calls on it under a
 * session. Open activates a transport, logs in and keeps both; calls reach the transport through
 * Link, which opens the connection first when there is none. TAppServer passes its calls through
 * OnLink, which renews a lost session once, while a detached provider call works on its own copies
 * of the login and shares only the transport.
 */
#include "remote/connection.h"

#include "db/param.h"
#include "remote/callcancel.h"

#include "remote/errors.h"
#include "remote/registry.h"
#include "remote/settings.h"
#include "remote/transport.h"

#include <QPointer>

namespace remote {

// After an ESessionError a new login supplies the session for a second attempt; if that fails too,
// the error reaches the caller, so a server that keeps refusing cannot cause a loop. Other errors
// pass through at once, since the call may already have run.
template <typename F>
auto TAppServer::OnLink(F&& call) {
    // Fetched in its own statement because it may open the connection, and the session identifier
    // exists only after that.
    ITransport& link = FOwner.Link();
    try {
        return call(link, FOwner.SessionId());
    } catch (const ESessionError&) {
        FOwner.RenewSession();
        return call(FOwner.Link(), FOwner.SessionId());
    }
}

rtl::Variant TAppServer::Invoke(const QString& name, const std::vector<rtl::Variant*>& args) {
    std::vector<rtl::Variant> values;
    values.reserve(args.size());
    for (const rtl::Variant* a : args) {
        if (!a) throw EArgumentError(QStringLiteral("Argumento nulo en la llamada a %1").arg(name));
        values.push_back(*a);
    }
    // A refused call leaves the values as they were, so a repeated call sends the same.
    rtl::Variant result = OnLink([&](ITransport& link, const QString& session) {
        return link.Invoke(session, name, values);
    });
    // Reached only when the call succeeded, so after an exception the caller's variants hold what
    // they held before.
    for (size_t i = 0; i < args.size(); ++i) *args[i] = std::move(values[i]);
    return result;
}

QByteArray TAppServer::GetRecords(const QString& provider, const QString& commandText,
                                  const db::TParams& params) {
    return OnLink([&](ITransport& link, const QString& session) {
        return link.GetRecords(session, provider, commandText, params);
    });
}

QStringList TAppServer::ProviderNames() {
    return OnLink([&](ITransport& link, const QString& session) { return link.ProviderNames(session); });
}

TRemoteConnection::TRemoteConnection(QObject* owner, const QString& name) : db::TComponent(owner, name) {}

TRemoteConnection::~TRemoteConnection() {
    // No virtual hooks from a destructor: log out and drop the link directly.
    if (FTransport) {
        try {
            FTransport->Logout(FSession);
        } catch (...) {
            // A server that is gone cannot be told; its session expires there on its own.
        }
    }
}

void TRemoteConnection::SetTarget(QString& field, const QString& v) {
    if (v == field) return;
    // Closed before the field changes, so the disconnect hooks still see the old target.
    Close();
    field = v;
}

void TRemoteConnection::SetComputerName(const QString& v) { SetTarget(FComputerName, v); }
void TRemoteConnection::SetServerGUID(const QString& v) { SetTarget(FServerGUID, v); }
void TRemoteConnection::SetServerName(const QString& v) { SetTarget(FServerName, v); }
void TRemoteConnection::SetPublicKeyToken(const QString& v) { SetTarget(FPublicKeyToken, v); }

void TRemoteConnection::SetConnected(bool value) {
    if (value) Open();
    else Close();
}

bool TRemoteConnection::InProcess() const { return FTransport && FTransport->InProcess(); }

// A computer name decides for HTTPS at once. Otherwise the registry comes first, then the
// settings: a library is loaded and the registry asked again, or an address gives HTTPS. The
// identifier, name and token checks at the end apply to a registered server alone.
std::unique_ptr<ITransport> TRemoteConnection::Activate() const {
    const QString computer = FComputerName.trimmed();
    if (!computer.isEmpty()) {
        EndpointSettings e = RemoteEndpoint(computer);
        if (FTimeout > 0) e.TimeoutSeconds = FTimeout;
        return MakeHttpsTransport(e);
    }
    const QString shown = FServerName.isEmpty() ? FServerGUID : FServerName;
    if (FServerGUID.trimmed().isEmpty() && FServerName.trimmed().isEmpty())
        throw EActivationError(QStringLiteral("La conexión no indica el servidor de aplicaciones"));
    auto entry = FindRegisteredServer(FServerGUID, FServerName);
    if (!entry) {
        const LocalServerSettings local = LocalServer(FServerName);
        if (!local.Library.isEmpty()) {
            LoadServerLibrary(local.Library);
            entry = FindRegisteredServer(FServerGUID, FServerName);
        } else if (local.Address) {
            EndpointSettings e = *local.Address;
            if (FTimeout > 0) e.TimeoutSeconds = FTimeout;
            return MakeHttpsTransport(e);
        }
    }
    if (!entry)
        throw EActivationError(QStringLiteral("El servidor de aplicaciones «%1» no está registrado en este computador: "
                                              "nombre su biblioteca (Library) o su dirección (Address) en la "
                                              "sección [%2] de los ajustes del enlace (%3), o use un servidor "
                                              "remoto")
                                   .arg(shown, shown.trimmed(), SettingsFile()));
    // Only a value that was both asked for and registered can differ, so a connection that gives
    // the ProgID alone is not refused for its missing class identifier.
    auto differs = [](const QString& asked, const QString& registered) {
        return !asked.trimmed().isEmpty() && !registered.isEmpty() &&
               asked.trimmed().compare(registered, Qt::CaseInsensitive) != 0;
    };
    if (differs(FServerGUID, entry->ClassId) || differs(FServerName, entry->ProgId))
        throw EActivationError(
            QStringLiteral("El servidor registrado no corresponde al identificador de clase y nombre pedidos (%1)")
                .arg(shown));
    // Unlike the identifiers, an empty token counts: a token on one side alone is a mismatch, and
    // two empty ones agree.
    if (entry->PublicKeyToken.compare(FPublicKeyToken.trimmed(), Qt::CaseInsensitive) != 0)
        throw EActivationError(
            QStringLiteral("La identidad del servidor de aplicaciones «%1» no coincide con el token de clave pública pedido")
                .arg(shown));
    return MakeInProcessTransport(entry->Factory());
}

void TRemoteConnection::Open() {
    if (FTransport) return;
    DoBeforeConnect();
    std::unique_ptr<ITransport> link = Activate();
    TLoginAnswer answer = link->Login(FUserName, FPassword);
    FSession = std::move(answer.Session);
    FUserType = std::move(answer.UserType);
    // Stored only after the login succeeded, since a set FTransport is what Connected and Link
    // take for an open connection; if Activate or Login throws, the new link is dropped and the
    // fields stay as they were.
    FTransport = std::move(link);
    DoAfterConnect();
}

void TRemoteConnection::Close() {
    if (!FTransport) return;
    DoBeforeDisconnect();
    try {
        FTransport->Logout(FSession);
    } catch (...) {
        // A server that is gone cannot be told; the link is dropped all the same.
    }
    // Cleared before the last hook, which therefore sees a closed connection.
    FTransport.reset();
    FSession.clear();
    FUserType.clear();
    DoAfterDisconnect();
}

void TRemoteConnection::RenewSession() {
    TLoginAnswer answer = Link().Login(FUserName, FPassword);
    FSession = std::move(answer.Session);
    FUserType = std::move(answer.UserType);
}

ITransport& TRemoteConnection::Link() {
    if (!FTransport) Open();
    return *FTransport;
}

TAppServer& TRemoteConnection::AppServer() {
    Link();
    return FAppServer;
}

QByteArray TRemoteConnection::AS_GetRecords(const QString& providerName, const QString& commandText,
                                            const db::TParams& params) {
    return AppServer().GetRecords(providerName, commandText, params);
}

QStringList TRemoteConnection::AS_GetProviderNames() { return AppServer().ProviderNames(); }

// A provider request that can run away from the connection's thread. The constructor copies the
// session, login and request and takes a share of the transport, so Run does not touch the
// connection, and a Close meanwhile does not destroy the transport under it. Finish writes to the
// connection without a lock and belongs on the connection's own thread.
class TDetachedGetRecords : public db::IGetRecordsCall {
public:
    TDetachedGetRecords(TRemoteConnection& Owner, const QString& Provider, const QString& CommandText,
                        const db::TParams& Params)
        : FOwner(&Owner), FLink(Owner.FTransport), FSession(Owner.FSession), FUser(Owner.FUserName),
          FPassword(Owner.FPassword), FProvider(Provider), FCommandText(CommandText), FParams(Params) {}

    QByteArray Run() override {
        // Makes the token current on the running thread, where a transport can find it with
        // CurrentCallCancel and register how to stop.
        TCallCancelScope scope(FToken);
        try {
            return FLink->GetRecords(FSession, FProvider, FCommandText, FParams);
        } catch (const ESessionError&) {
            // A cancelled request ends here instead of logging in again and repeating.
            if (FToken->Cancelled()) throw;
            FRenewed = FLink->Login(FUser, FPassword);
            FSession = FRenewed.Session;
            return FLink->GetRecords(FSession, FProvider, FCommandText, FParams);
        }
    }
    void Cancel() override { FToken->Cancel(); }
    void Finish() override {
        // The renewed session belongs to the connection only while it still holds the same link.
        if (FRenewed.Session.isEmpty() || !FOwner || FOwner->FTransport != FLink) return;
        FOwner->FSession = FRenewed.Session;
        FOwner->FUserType = FRenewed.UserType;
    }

private:
    // Turns null when the connection is destroyed, so a late Finish does nothing.
    QPointer<TRemoteConnection> FOwner;
    std::shared_ptr<ITransport> FLink;
    QString FSession, FUser, FPassword, FProvider, FCommandText;
    db::TParams FParams;
    TLoginAnswer FRenewed;
    std::shared_ptr<TCallCancel> FToken = std::make_shared<TCallCancel>();
};

std::unique_ptr<db::IGetRecordsCall> TRemoteConnection::AS_DetachGetRecords(const QString& providerName,
                                                                            const QString& commandText,
                                                                            const db::TParams& params) {
    // Opens first if needed, because the constructor copies the transport and session as they are
    // at that moment.
    Link();
    return std::make_unique<TDetachedGetRecords>(*this, providerName, commandText, params);
}

} // namespace remote
