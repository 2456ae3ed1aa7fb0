#pragma once
// How a connection reaches its server: in this process or over HTTPS (internal to the link).
#include "remote/server.h"
#include "rtl/variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class TParams;
}

namespace remote {

class ITransport {
public:
    virtual ~ITransport() = default;
    virtual bool InProcess() const = 0;
    virtual TLoginAnswer Login(const QString& user, const QString& password) = 0;
    virtual void Logout(const QString& session) = 0;
    virtual rtl::Variant Invoke(const QString& session, const QString& method,
                                std::vector<rtl::Variant>& args) = 0;
    virtual QByteArray GetRecords(const QString& session, const QString& provider,
                                  const QString& commandText, const db::TParams& params) = 0;
    virtual QStringList ProviderNames(const QString& session) = 0;
};

} // namespace remote

#include <memory>

namespace remote {
class IServer;
struct EndpointSettings;

/// Calls a server object of this process; its failures arrive as the same exceptions a
/// client of the HTTPS path gets.
std::unique_ptr<ITransport> MakeInProcessTransport(std::shared_ptr<IServer> server);
/// Calls a daemon over HTTPS at that endpoint, its certificate verified with the CA file.
std::unique_ptr<ITransport> MakeHttpsTransport(const EndpointSettings& endpoint);
} // namespace remote
