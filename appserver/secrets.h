#pragma once
// Passwords the server keeps in its database (GN_WEBSE.BDE_PASS, the ERP database's password)
// are stored encrypted, so that a copy of the database does not give them away: AES-256-GCM
// with a key of the daemon's settings file, a random nonce for each value, and a prefix that
// tells an encrypted value from a plain one written by hand.
#include <QByteArray>
#include <QString>
#include <optional>

namespace appserver {

class TDatabase;

/// The prefix of a stored encrypted value.
inline constexpr const char* kSecretPrefix = "vnmcif1:";

/// A new random key (32 bytes).
QByteArray NewSecretKey();
/// The key as the settings file keeps it (base64), and back; empty when the text is not a key.
QString SecretKeyText(const QByteArray& key);
QByteArray SecretKeyFromText(const QString& text);

bool IsEncryptedSecret(const QString& stored);
/// kSecretPrefix + base64(nonce, ciphertext, tag).
QString EncryptSecret(const QString& plain, const QByteArray& key);
/// The plain value; nothing when the value is not encrypted with that key (or was altered).
std::optional<QString> DecryptSecret(const QString& stored, const QByteArray& key);

/// Encrypts every stored password with key: a plain one (written by hand, or from before
/// encryption) and one encrypted with previous (a rotation that did not end). Returns how
/// many values it wrote; rtl::EDatabaseError when a value is encrypted with neither key.
int EncryptStoredSecrets(TDatabase& db, const QByteArray& key, const QByteArray& previous = {});

/// Writes Key (and PreviousKey, when given; removed when not) into the [Secrets] section of
/// the settings file (WriteSettingValues).
void WriteSecretKeys(const QString& settingsFile, const QByteArray& key, const QByteArray& previous = {});

}  // namespace appserver
