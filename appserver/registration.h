#pragma once
// The server of the local computer: registered in the link's local registry under its class
// identifier, ProgID and public-key token, so connections with an empty computer name reach
// it in this process. The library's entry point (remote::kRegisterEntryPoint) registers it
// with the settings found from the environment:
//   VNMTUPEX_SETTINGS    INI file of the server (appserver/settings.h), else
//   VNMTUPEX_DATA        data folder with the defaults, else
//   <user data folder>/vnmtupex with the defaults;
//   VARNEK_SERVER_GUID_NET, VARNEK_PUBLIC_KEY_TOKEN override the identity below.
// With [Demo] OnFirstStart=1 in the settings, an empty database receives the demo data.
#include "appserver/settings.h"

#include <QString>

namespace appserver {

inline const QString kInProcessProgId = QStringLiteral("VNmTupexBD.VNmTupex");
inline const QString kDaemonProgId = QStringLiteral("VNmTupex.VNmTupexDmr");
inline const QString kInProcessClassId = QStringLiteral("{A0389736-6A4A-4FAD-A90F-F073D3E6C786}");
inline const QString kDaemonClassId = QStringLiteral("{FF3686FB-866C-42EB-BA62-176EA2A744D9}");
inline const QString kPublicKeyToken = QStringLiteral("d71ff117c2b7d929");

/// Registers the in-process server; it is made (database opened) at the first connection
/// and then shared by every connection of the process.
void RegisterInProcessServer(const ServerSettings& settings);
/// The settings the entry point uses.
ServerSettings InProcessSettings();

} // namespace appserver
