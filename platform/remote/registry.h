#pragma once
// The local computer's server registry: in-process servers register here by class identifier
// and ProgID, and connections with an empty computer name find them here. It exists once per
// process (this library is shared).
//
// When a server is not registered, the link's settings file (remote/settings.h) may name, in
// a section called after the ProgID, a shared library to load ("Library=") whose entry point
// VRemoteRegisterServers registers it, or a local address ("Address=host:port") of a daemon.
#include "remote/server.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace remote {

/// Makes (or hands out the one) server object for a connection.
using ServerFactory = std::function<std::shared_ptr<IServer>()>;

struct RegisteredServer {
    QString ClassId;         // braced GUID text
    QString ProgId;          // e.g. "VNmTupexBD.VNmTupex"
    QString PublicKeyToken;  // 16 lower-case hex digits, or empty when the server has none
    ServerFactory Factory;
};

/// Registers (or replaces, by class identifier or ProgID) a server. Either key may be empty
/// but not both; EActivationError otherwise.
void RegisterServer(const RegisteredServer& server);
/// Removes the server of that class identifier or ProgID; false when there was none.
bool UnregisterServer(const QString& classIdOrProgId);
/// The server registered under that class identifier (case ignored) or ProgID (case ignored).
std::optional<RegisteredServer> FindRegisteredServer(const QString& classId, const QString& progId);

/// Name of the entry point an in-process server library exports: extern "C" void name().
inline constexpr const char* kRegisterEntryPoint = "VRemoteRegisterServers";
/// Loads a server library and runs its entry point; EActivationError when either fails.
void LoadServerLibrary(const QString& path);

} // namespace remote
