/*
 * Encrypts and decrypts single texts through OpenSSL and brings the passwords stored in GN_WEBSE
 * under one key. EncryptSecret fills one buffer with nonce, ciphertext and tag, and DecryptSecret
 * cuts the same layout apart, so the size constants bind both. Encryption throws on failure, while
 * decryption returns nothing; EncryptStoredSecrets relies on that to learn which of two keys opens
 * a value.
 */
#include "appserver/secrets.h"

#include "appserver/database.h"
#include "appserver/settingsfile.h"
#include "rtl/exceptions.h"

#include <QSqlQuery>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

namespace appserver {

namespace {

// Both ciphers check this size first, because OpenSSL receives the key as a bare pointer without a
// length.
constexpr int kKeyBytes = 32;
// This is OpenSSL's default nonce length for GCM, so no call sets it; another length would need
// EVP_CTRL_GCM_SET_IVLEN in both directions.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using TContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray RandomBytes(int n) {
    QByteArray b(n, '\0');
    // On failure the buffer may still be all zeros, so it must not be returned as a key or nonce.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n) != 1)
        throw rtl::Exception(QStringLiteral("No se pudieron generar bytes aleatorios para el cifrado"));
    return b;
}

[[noreturn]] void CipherFailed() { throw rtl::Exception(QStringLiteral("El cifrado de la contraseña falló")); }

const unsigned char* U(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }
// data() detaches a shared array, so the pointer holds only until the array is next copied and
// changed, or resized.
unsigned char* U(QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); }

}  // namespace

QByteArray NewSecretKey() { return RandomBytes(kKeyBytes); }

QString SecretKeyText(const QByteArray& key) { return QString::fromLatin1(key.toBase64()); }

QByteArray SecretKeyFromText(const QString& text) {
    // Blanks around the text are accepted, but a character outside base64 or a decoded size other
    // than 32 bytes gives the empty array.
    const auto r = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return r && r.decoded.size() == kKeyBytes ? r.decoded : QByteArray();
}

bool IsEncryptedSecret(const QString& stored) { return stored.startsWith(QLatin1String(kSecretPrefix)); }

QString EncryptSecret(const QString& plain, const QByteArray& key) {
    if (key.size() != kKeyBytes) throw rtl::Exception(QStringLiteral("La clave de cifrado no tiene 32 bytes"));
    const QByteArray text = plain.toUtf8();
    const QByteArray nonce = RandomBytes(kNonceBytes);
    // GCM ciphertext is as long as the UTF-8 text: 10 bytes of text make 12 + 10 + 16 = 38, with
    // the ciphertext from 12 and the tag from 22.
    QByteArray out = nonce + QByteArray(text.size() + kTagBytes, '\0');
    TContext c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0, total = 0;
    unsigned char* body = U(out) + kNonceBytes;
    if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
        EVP_EncryptUpdate(c.get(), body, &n, U(text), int(text.size())) != 1)
        CipherFailed();
    total = n;
    if (EVP_EncryptFinal_ex(c.get(), body + total, &n) != 1) CipherFailed();
    total += n;
    // The tag exists only after EVP_EncryptFinal_ex, which itself adds no bytes in GCM.
    if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, body + total) != 1) CipherFailed();
    return QLatin1String(kSecretPrefix) + QString::fromLatin1(out.toBase64());
}

std::optional<QString> DecryptSecret(const QString& stored, const QByteArray& key) {
    if (!IsEncryptedSecret(stored) || key.size() != kKeyBytes) return std::nullopt;
    const auto r = QByteArray::fromBase64Encoding(stored.mid(int(strlen(kSecretPrefix))).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // Keeps length from going negative: 28 decoded bytes are nonce and tag alone, an empty
    // ciphertext.
    if (!r || r.decoded.size() < kNonceBytes + kTagBytes) return std::nullopt;
    const QByteArray& in = r.decoded;
    const int length = int(in.size()) - kNonceBytes - kTagBytes;
    QByteArray tag = in.right(kTagBytes);
    QByteArray out(length, '\0');
    TContext c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    // EVP_DecryptUpdate writes text that is not yet verified. EVP_DecryptFinal_ex compares the
    // tag, which must be set before it, so out is returned only after that call succeeds.
    if (!c || EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, U(key), U(in)) != 1 ||
        EVP_DecryptUpdate(c.get(), U(out), &n, U(in) + kNonceBytes, length) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, U(tag)) != 1 ||
        EVP_DecryptFinal_ex(c.get(), U(out) + n, &n) != 1)
        return std::nullopt;  // another key, or an altered value
    return QString::fromUtf8(out);
}

namespace {

// An encrypted password is longer than the plain one the column was first made for.
void WidenSecretColumn(TDatabase& db) {
    // SQLite does not enforce a declared text length.
    if (db.LocalFile()) return;
    QSqlQuery q = db.Exec(QStringLiteral("SELECT character_maximum_length FROM information_schema.columns WHERE "
                                         "table_schema = current_schema() AND table_name = 'gn_webse' AND "
                                         "column_name = 'bde_pass'"));
    const bool narrow = q.next() && q.value(0).toInt() < 200;
    q.finish();
    // 200 characters hold 116 bytes of plain text: 12 + 116 + 16 = 144 bytes, 192 in base64, plus
    // the prefix of 8.
    if (narrow) db.Exec(QStringLiteral("ALTER TABLE GN_WEBSE ALTER COLUMN BDE_PASS TYPE VARCHAR(200)"));
}

}  // namespace

// Works out all new values before the first UPDATE, so a value that neither key opens throws with
// no password rewritten. With an empty previous, DecryptSecret returns nothing by the size check,
// and a value under another key ends the same way.
int EncryptStoredSecrets(TDatabase& db, const QByteArray& key, const QByteArray& previous) {
    WidenSecretColumn(db);
    struct TRow {
        int Company;
        QString Service, Value;
    };
    std::vector<TRow> change;
    TTransaction t(db, true);
    {
        QSqlQuery q =
            db.Exec(QStringLiteral("SELECT COD_EMPR, TIP_SERV, BDE_PASS FROM GN_WEBSE WHERE BDE_PASS IS NOT NULL"));
        while (q.next()) {
            const QString stored = q.value(2).toString();
            // Values that already open with key are skipped, so a repeated run writes nothing and
            // returns 0.
            if (stored.isEmpty() || (IsEncryptedSecret(stored) && DecryptSecret(stored, key))) continue;
            QString plain = stored;
            if (IsEncryptedSecret(stored)) {
                const auto old = DecryptSecret(stored, previous);
                if (!old)
                    throw rtl::EDatabaseError(
                        QStringLiteral("La contraseña de GN_WEBSE de la empresa %1, servicio %2, está cifrada con una "
                                       "clave que no es la de la configuración")
                            .arg(q.value(0).toInt())
                            .arg(q.value(1).toString().trimmed()));
                plain = *old;
            }
            // The service is kept untrimmed, as read, because the UPDATE finds its row by it.
            change.push_back({q.value(0).toInt(), q.value(1).toString(), EncryptSecret(plain, key)});
        }
    }
    for (const TRow& r : change)
        db.Exec(QStringLiteral("UPDATE GN_WEBSE SET BDE_PASS = ? WHERE COD_EMPR = ? AND TIP_SERV = ?"),
                {r.Value, r.Company, r.Service});
    t.Commit();
    return int(change.size());
}

void WriteSecretKeys(const QString& settingsFile, const QByteArray& key, const QByteArray& previous) {
    WriteSettingValues(settingsFile, QStringLiteral("Secrets"),
                       {{QStringLiteral("Key"), SecretKeyText(key)},
                        {QStringLiteral("PreviousKey"), previous.isEmpty() ? QString() : SecretKeyText(previous)}});
}

}  // namespace appserver
