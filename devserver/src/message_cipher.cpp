/*
 * Turns message texts into their stored base64 form and back with AES-256-CBC through OpenSSL's
 * EVP interface. The constructor decodes and checks the key once. encrypt draws a fresh IV on each
 * call and puts it in front of the ciphertext, and decrypt splits that IV back off. Each call
 * builds and frees its own cipher context through CipherContext, so the object holds only the key
 * and its const methods share no other state.
 */
#include "message_cipher.h"

#include "nelvik/core/errors.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace nelvik::devserver {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

MessageCipher::MessageCipher(const QString& keyBase64) : _key(QByteArray::fromBase64(keyBase64.toLatin1()))
{
    // Only a key of exactly 32 bytes fits AES-256, so a wrong setting fails when the object is
    // built rather than at the first message.
    if (_key.size() != 32)
        throw Error(QStringLiteral("the cipher key must decode to 32 bytes"));
}

QString MessageCipher::generateKey()
{
    QByteArray key(32, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size()));
    return QString::fromLatin1(key.toBase64());
}

QString MessageCipher::encrypt(const QString& plain) const
{
    QByteArray iv(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), int(iv.size()));
    const QByteArray in = plain.toUtf8();
    // PKCS#7 padding adds 1 to 16 bytes, so the output never exceeds the input plus one block: 5
    // UTF-8 bytes give 16 bytes and 16 give 32.
    QByteArray out(in.size() + 16, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0, total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (!EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(_key.constData()),
                            reinterpret_cast<const unsigned char*>(iv.constData()))
        || !EVP_EncryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(in.constData()), int(in.size())))
        throw Error(QStringLiteral("encryption failed"));
    total = len;
    // Final writes the padded last block after what Update produced, hence the offset o + total.
    if (!EVP_EncryptFinal_ex(ctx.get(), o + total, &len))
        throw Error(QStringLiteral("encryption failed"));
    total += len;
    out.resize(total);
    // The IV goes in front so that decrypt can take it from the first 16 bytes.
    return QString::fromLatin1((iv + out).toBase64());
}

QString MessageCipher::decrypt(const QString& payload) const
{
    const QByteArray raw = QByteArray::fromBase64(payload.toLatin1());
    // A payload must hold the IV plus at least one block, and a whole number of blocks after the
    // IV. Anything else is answered with a null QString.
    if (raw.size() < 32 || (raw.size() - 16) % 16 != 0)
        return {};
    const QByteArray iv = raw.left(16), in = raw.mid(16);
    QByteArray out(in.size() + 16, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0, total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (!EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(_key.constData()),
                            reinterpret_cast<const unsigned char*>(iv.constData()))
        || !EVP_DecryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(in.constData()), int(in.size())))
        return {};
    total = len;
    // Final checks the padding, so a wrong key or a text that was never encrypted usually fails
    // here and yields the null string that callers test for.
    if (!EVP_DecryptFinal_ex(ctx.get(), o + total, &len))
        return {};
    total += len;
    out.resize(total);
    return QString::fromUtf8(out);
}

} // namespace nelvik::devserver
