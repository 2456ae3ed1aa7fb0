#pragma once
// Identity of the two application servers: class identifiers and the .NET build's public-key
// token are deployment values, read once from the module's settings (defaults below).
#include <QString>

namespace modulo {

/// ProgIDs of the classic and the .NET application server.
inline const QString kServerName = QStringLiteral("VNmTupex.VNmTupexDmr");
inline const QString kServerNameNet = QStringLiteral("VNmTupexBD.VNmTupex");

/// Defaults of the deployment values.
inline constexpr char16_t kDefServerGUID[] = u"{FF3686FB-866C-42EB-BA62-176EA2A744D9}";
inline constexpr char16_t kDefServerGUIDNet[] = u"{A0389736-6A4A-4FAD-A90F-F073D3E6C786}";
inline constexpr char16_t kDefPublicKeyToken[] = u"d71ff117c2b7d929";

struct TServidores {
    QString ServerGUID;      // classic server, braced GUID text
    QString ServerGUIDNet;   // .NET server, braced GUID text
    QString PublicKeyToken;  // 16 lower-case hexadecimal digits
};

/// The deployment values, read on first use and constant afterwards. A value in the settings
/// that is not of its form is ignored in favour of the default.
const TServidores& Servidores();

/// Nul-terminated UTF-16 copies that live as long as the module.
const char16_t* ServerGUIDNetW();
const char16_t* ServerNameNetW();
const char16_t* PublicKeyTokenW();

bool EsGuid(const QString& S);
bool EsPublicKeyToken(const QString& S);

} // namespace modulo
