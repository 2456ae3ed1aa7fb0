/*
 * Turns a password into a self-describing text and checks a password against one. Random supplies
 * the salt and Derive computes the PBKDF2 hash for both directions, so the two sides agree as long
 * as salt and rounds are the same. Both travel in the stored text, so changing the rounds for new
 * passwords leaves older hashes verifiable.
 */
#include "appserver/passwords.h"

#include "rtl/exceptions.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace appserver {

namespace {

constexpr int kHashBytes = 32;

QByteArray Random(int n) {
    QByteArray b(n, Qt::Uninitialized);
    // RAND_bytes returns 1 only on success. The buffer starts uninitialized, so any other result
    // must throw before it is used.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n) != 1)
        throw rtl::Exception(QStringLiteral("No se pudieron generar bytes aleatorios"));
    return b;
}

QByteArray Derive(const QString& password, const QByteArray& salt, int rounds) {
    const QByteArray pw = password.toUtf8();
    QByteArray out(kHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), rounds, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw rtl::Exception(QStringLiteral("No se pudo calcular la huella de la contraseña"));
    return out;
}

} // namespace

QString HashPassword(const QString& password, int rounds) {
    const QByteArray salt = Random(16);
    // Base64 never contains a dollar sign, so splitting on it gives back exactly four parts.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(rounds)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(Derive(password, salt, rounds).toBase64()));
}

bool VerifyPassword(const QString& password, const QString& stored) {
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256") return false;
    bool ok = false;
    const int rounds = parts[1].toInt(&ok);
    // Hashes made with rounds outside this range never verify; the upper bound also limits the
    // time of one check.
    if (!ok || rounds < 1 || rounds > 10000000) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray want = QByteArray::fromBase64(parts[3].toLatin1());
    // The comparison below reads 32 bytes from both buffers, so the length must be settled first.
    if (salt.isEmpty() || want.size() != kHashBytes) return false;
    const QByteArray got = Derive(password, salt, rounds);
    return CRYPTO_memcmp(got.constData(), want.constData(), size_t(kHashBytes)) == 0;
}

QString RandomToken(int bytes) { return QString::fromLatin1(Random(bytes).toHex()); }

} // namespace appserver
