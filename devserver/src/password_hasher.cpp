/*
 * Hashes and checks passwords with PBKDF2-HMAC-SHA256 from OpenSSL, deriving 32 bytes. hash draws
 * a fresh 16-byte salt on each call and writes the iteration count and salt into the stored text.
 * Because of that, verify is static and needs no object: it reads all three values back from the
 * text and derives the hash again.
 */
#include "password_hasher.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace nelvik::devserver {

namespace {

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(32, '\0');
    PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                      int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                      reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

} // namespace

// Counts below 1 are raised to 1, so PBKDF2 always runs at least one round.
PasswordHasher::PasswordHasher(int iterations) : _iterations(qMax(1, iterations)) {}

QString PasswordHasher::hash(const QString& password) const
{
    QByteArray salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size()));
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(_iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(password, salt, _iterations).toBase64()));
}

bool PasswordHasher::verify(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Exactly four $-separated fields with the scheme tag are required. Base64 has no '$', so the
    // salt and hash fields cannot split further.
    if (parts.size() != 4 || parts.at(0) != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
    const QByteArray actual = derive(password, QByteArray::fromBase64(parts.at(2).toLatin1()), iterations);
    // The size check comes first because CRYPTO_memcmp compares a fixed length. A shorter stored
    // hash therefore fails instead of matching a prefix.
    return expected.size() == actual.size() && CRYPTO_memcmp(expected.constData(), actual.constData(), size_t(actual.size())) == 0;
}

} // namespace nelvik::devserver
