#include "services/crypto_service.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QLoggingCategory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <optional>

Q_LOGGING_CATEGORY(lcCrypto, "nelvik.app.crypto")

namespace nelvik::app {

namespace {
constexpr int kKeySize = 32;
constexpr int kIvSize = 16;
constexpr int kBlockSize = 16;

const QString kNotInitialized =
    QStringLiteral("CryptoService не инициализирован. Вызови init() перед использованием");

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

QString openSslError(const char* step)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char buffer[256] = {};
    if (code != 0)
        ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromLatin1(step) + (code != 0 ? QStringLiteral(": ") + QString::fromLatin1(buffer) : QString());
}

bool isBase64Char(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

// The bytes that strict standard base64 (padded, no white space) of `text` decodes to, or -1
// when the text is not that. Checked without decoding, so decrypt's tests stay cheap.
qsizetype base64DecodedSize(const QString& text)
{
    const qsizetype n = text.size();
    if (n == 0 || n % 4 != 0)
        return -1;
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    int padding = 0;
    if (d[n - 1] == u'=')
        padding = d[n - 2] == u'=' ? 2 : 1;
    for (qsizetype i = 0; i < n - padding; ++i)
        if (!isBase64Char(d[i]))
            return -1;
    return n / 4 * 3 - padding;
}

// Strict standard base64 with padding; nullopt when the text is not that. OpenSSL's block
// codec is several times faster than QByteArray's for message-sized texts.
std::optional<QByteArray> decodeBase64(const QString& text)
{
    const qsizetype size = base64DecodedSize(text);
    if (size < 0)
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    QByteArray out(ascii.size() / 4 * 3 + 1, Qt::Uninitialized);
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(ascii.constData()), int(ascii.size()));
    if (written < 0)
        return std::nullopt;
    out.truncate(size); // EVP_DecodeBlock counts the padding as zero bytes
    return out;
}

QString encodeBase64(const unsigned char* data, qsizetype size)
{
    QByteArray out(4 * ((size + 2) / 3) + 1, Qt::Uninitialized);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    return QString::fromLatin1(out.constData(), written);
}
} // namespace

CryptoService& CryptoService::instance()
{
    static CryptoService service;
    return service;
}

Task<void> CryptoService::init()
{
    if (_initialized)
        co_return;
    qCDebug(lcCrypto).noquote() << "CryptoService: Начало инициализации...";
    try {
        const QString keyText = InstallationSettings::instance().require(InstallationSettings::kCipherKey);
        // A character outside the base64 alphabet is a decoding failure, not something to skip.
        const auto key = decodeBase64(keyText);
        if (!key)
            throw Error(QStringLiteral("ключ не является текстом base64"));
        qCDebug(lcCrypto).noquote() << "CryptoService: Декодированный размер: " + QString::number(key->size())
                + QStringLiteral(" байт");
        if (key->size() != kKeySize)
            throw Error(QStringLiteral("Размер ключа должен быть ровно 32 байта, получено ")
                        + QString::number(key->size()));
        _masterKey = *key;
        _initialized = true;
        qCDebug(lcCrypto).noquote() << "CryptoService: Успешно инициализирован";
    } catch (const std::exception& e) {
        _masterKey.clear();
        qCDebug(lcCrypto).noquote() << "CryptoService: Ошибка инициализации: " + errorText(e);
        throw Error(QStringLiteral("Ошибка инициализации криптографии: ") + errorText(e));
    }
}

void CryptoService::resetForTesting()
{
    _masterKey.clear();
    _initialized = false;
}

QString CryptoService::encrypt(const QString& plainText) const
{
    if (plainText.isEmpty())
        return {};
    if (!_initialized)
        throw Error(kNotInitialized);
    try {
        const QByteArray plain = plainText.toUtf8();
        QByteArray out(kIvSize + plain.size() + kBlockSize, Qt::Uninitialized);
        auto* iv = reinterpret_cast<unsigned char*>(out.data());
        if (RAND_bytes(iv, kIvSize) != 1)
            throw Error(openSslError("RAND_bytes"));
        CipherContext ctx(EVP_CIPHER_CTX_new());
        if (!ctx)
            throw Error(openSslError("EVP_CIPHER_CTX_new"));
        const auto* key = reinterpret_cast<const unsigned char*>(_masterKey.constData());
        if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1)
            throw Error(openSslError("EVP_EncryptInit_ex"));
        auto* cipher = iv + kIvSize;
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), cipher, &written, reinterpret_cast<const unsigned char*>(plain.constData()),
                              int(plain.size()))
            != 1)
            throw Error(openSslError("EVP_EncryptUpdate"));
        int tail = 0;
        if (EVP_EncryptFinal_ex(ctx.get(), cipher + written, &tail) != 1)
            throw Error(openSslError("EVP_EncryptFinal_ex"));
        return encodeBase64(reinterpret_cast<const unsigned char*>(out.constData()), kIvSize + written + tail);
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("Ошибка шифрования: ") + errorText(e));
    }
}

bool CryptoService::looksLikeEncryptedPayload(const QString& text)
{
    // Non-empty, only characters of the base64 alphabet, and strict base64 of 16 bytes or more.
    return base64DecodedSize(text) >= kIvSize;
}

std::optional<QString> CryptoService::openOnce(const QString& text) const
{
    const auto bytes = decodeBase64(text);
    if (!bytes || bytes->size() < kIvSize)
        return std::nullopt;
    const qsizetype cipherSize = bytes->size() - kIvSize;
    if (cipherSize == 0 || cipherSize % kBlockSize != 0)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes->constData());
    const auto* key = reinterpret_cast<const unsigned char*>(_masterKey.constData());
    QByteArray plain(cipherSize + kBlockSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    int tail = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, data) != 1
        || EVP_DecryptUpdate(ctx.get(), out, &written, data + kIvSize, int(cipherSize)) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + written, &tail) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    plain.truncate(written + tail);
    // Malformed UTF-8 becomes U+FFFD; this never fails.
    return QString::fromUtf8(plain);
}

QString CryptoService::decrypt(const QString& payload) const
{
    if (payload.isEmpty())
        return {};
    if (!_initialized)
        throw Error(kNotInitialized);
    const auto first = openOnce(payload);
    if (!first)
        return payload;
    if (!looksLikeEncryptedPayload(*first))
        return *first;
    const auto second = openOnce(*first);
    return second ? *second : *first;
}

} // namespace nelvik::app
