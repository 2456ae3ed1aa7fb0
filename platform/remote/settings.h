#pragma once
// Settings of the link, read from an INI file:
//
//   [Remote]                 defaults for remote computers
//   Port=8443
//   CAFile=/path/ca.pem      CA certificate(s) that sign the servers' certificates
//   Timeout=60               seconds to wait for an answer
//   [Remote.<computer>]      the same keys for one computer name
//   [<ProgID>]               the local computer's server of that ProgID, when not registered:
//   Library=/path/libx.so    load it (it registers itself), or
//   Address=127.0.0.1:8443   reach a daemon there (CAFile and Timeout as above)
//
// The file is $VARNEK_REMOTE_INI, else <config>/varnek/remote.ini; missing means defaults.
#include <QString>
#include <optional>

namespace remote {

struct EndpointSettings {
    QString Host;
    int Port = 8443;
    QString CAFile;
    int TimeoutSeconds = 60;
};

/// A Port key of the file that is not a number from 1 to 65535 raises EActivationError, naming
/// it, in both readers below.
/// The settings file in use; SetSettingsFile overrides it for this process (empty restores).
QString SettingsFile();
void SetSettingsFile(const QString& fileName);

/// Where to reach a remote computer: "name" or "name:port", with the file's settings.
EndpointSettings RemoteEndpoint(const QString& computerName);

/// What the settings file says of a local ProgID; both empty when nothing.
struct LocalServerSettings {
    QString Library;
    std::optional<EndpointSettings> Address;
};
LocalServerSettings LocalServer(const QString& progId);

} // namespace remote
