#include "remote/callcancel.h"
#include "remote/callpresence.h"
#include "remote/errors.h"
#include "remote/server.h"
#include "remote/transport.h"

#include <optional>

namespace remote {

namespace {

// Runs a server call, turning whatever it throws into the exception of its wire code, as
// the HTTPS path would deliver it.
template <typename F>
auto Guard(F&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const std::exception& e) {
        const ErrorReply r = ErrorReplyFor(e);
        ThrowRemoteError(r.Code, r.Message);
    }
}

class InProcessTransport : public ITransport {
public:
    explicit InProcessTransport(std::shared_ptr<IServer> server) : FServer(std::move(server)) {}
    bool InProcess() const override { return true; }
    TLoginAnswer Login(const QString& user, const QString& password) override {
        return Guard([&] { return FServer->LoginUser(user, password, QStringLiteral("in-process")); });
    }
    void Logout(const QString& session) override {
        Guard([&] { FServer->Logout(session); });
    }
    rtl::Variant Invoke(const QString& session, const QString& method,
                        std::vector<rtl::Variant>& args) override {
        // The server works on copies, so a failed call leaves the caller's arguments as they were.
        std::vector<rtl::Variant> copy = args;
        rtl::Variant result = Guard([&] { return FServer->Invoke(session, method, copy); });
        if (copy.size() != args.size())
            throw EProtocolError(QStringLiteral("El servidor devolvió %1 argumentos en lugar de %2")
                                     .arg(copy.size()).arg(args.size()));
        args = std::move(copy);
        return result;
    }
    QByteArray GetRecords(const QString& session, const QString& provider,
                          const QString& commandText, const db::TParams& params) override {
        // A cancelled call looks to the server like a client that has gone: its read stops.
        std::optional<TClientPresenceScope> presence;
        if (std::shared_ptr<TCallCancel> token = CurrentCallCancel())
            presence.emplace([token] { return !token->Cancelled(); });
        return Guard([&] { return FServer->GetRecords(session, provider, commandText, params); });
    }
    QStringList ProviderNames(const QString& session) override {
        return Guard([&] { return FServer->ProviderNames(session); });
    }

private:
    std::shared_ptr<IServer> FServer;
};

} // namespace

std::unique_ptr<ITransport> MakeInProcessTransport(std::shared_ptr<IServer> server) {
    return std::make_unique<InProcessTransport>(std::move(server));
}

} // namespace remote
