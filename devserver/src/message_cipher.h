#pragma once
// The stored form of message texts: base64 of a 16-byte IV followed by the AES-256-CBC
// ciphertext (PKCS#7) of the UTF-8 text, under the installation's 32-byte key.

#include <QByteArray>
#include <QString>

namespace nelvik::devserver {

class MessageCipher {
public:
    // `keyBase64` is the installation's cipher key setting (44 base64 characters).
    explicit MessageCipher(const QString& keyBase64);
    QString encrypt(const QString& plain) const;
    // For checks: the plain text, or a null string when the payload does not decrypt.
    QString decrypt(const QString& payload) const;
    // A fresh random key in the setting's form.
    static QString generateKey();

private:
    QByteArray _key;
};

} // namespace nelvik::devserver
