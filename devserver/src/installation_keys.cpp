/*
 * Reads each installation key from the database's meta values. Where a value is empty, it makes a
 * new one and stores it at once, so later runs read back the same key. Random letters and digits
 * come from OpenSSL's generator, one byte at a time, and the cipher key comes from the cipher's
 * own generator. A stored value is returned as it stands, whatever its form.
 */
#include "installation_keys.h"

#include "database.h"
#include "message_cipher.h"

#include <openssl/rand.h>

namespace nelvik::devserver {

QString InstallationKeys::randomAlphanumeric(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    while (out.size() < length) {
        unsigned char byte = 0;
        RAND_bytes(&byte, 1);
        // Bytes from 248 to 255 are thrown away and another is drawn, so each of the 62 characters
        // comes from exactly four byte values; byte 70, for example, gives alphabet[8].
        if (byte < 248) // 248 = 4 * 62: no bias
            out += QLatin1Char(alphabet[byte % 62]);
    }
    return out;
}

InstallationKeys InstallationKeys::loadOrCreate(Database& db)
{
    // An empty stored value counts as missing, so it is replaced and written back. Each key is
    // stored before the next one is read.
    auto get = [&](const QString& key, auto make) {
        QString value = db.meta(key);
        if (value.isEmpty()) {
            value = make();
            db.setMeta(key, value);
        }
        return value;
    };
    InstallationKeys keys;
    keys.publishableKey = get(QStringLiteral("publishable_key"), [] { return QStringLiteral("sb_publishable_") + randomAlphanumeric(22); });
    keys.serviceKey = get(QStringLiteral("service_key"), [] { return QStringLiteral("sb_secret_") + randomAlphanumeric(32); });
    keys.jwtSecret = get(QStringLiteral("jwt_secret"), [] { return randomAlphanumeric(48); });
    keys.cipherKey = get(QStringLiteral("cipher_key"), [] { return MessageCipher::generateKey(); });
    keys.gifApiKey = get(QStringLiteral("gif_api_key"), [] { return randomAlphanumeric(32); });
    keys.mailDomain = get(QStringLiteral("mail_domain"), [] { return QStringLiteral("nelvik-%1.local").arg(randomAlphanumeric(6).toLower()); });
    keys.legacyBaseUrl = get(QStringLiteral("legacy_base_url"), [] {
        return QStringLiteral("https://legacy-%1.nelvik.invalid").arg(randomAlphanumeric(8).toLower());
    });
    return keys;
}

} // namespace nelvik::devserver
