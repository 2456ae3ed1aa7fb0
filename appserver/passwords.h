#pragma once
// Salted password hashes: "pbkdf2-sha256$<rounds>$<salt base64>$<hash base64>".
#include <QString>

namespace appserver {

QString HashPassword(const QString& password, int rounds);
/// Constant-time comparison; false for a malformed stored hash.
bool VerifyPassword(const QString& password, const QString& stored);
/// A random token of n bytes as lower-case hex (session identifiers).
QString RandomToken(int bytes = 32);

} // namespace appserver
