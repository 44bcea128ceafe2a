#include "services/crypto_service.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QLoggingCategory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>
#include <optional>

Q_LOGGING_CATEGORY(lcCrypto, "nelvik.app.crypto", QtWarningMsg)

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

// The algorithm, fetched once: with a bare EVP_aes_256_cbc() every init looks it up again under
// the provider lock, which costs more than a short message's whole encryption.
const EVP_CIPHER* aes256Cbc()
{
    static const EVP_CIPHER* const cipher = [] {
        const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        return fetched ? fetched : EVP_aes_256_cbc();
    }();
    return cipher;
}

// Standard padded base64 of the bytes (OpenSSL's encoder).
QByteArray encodeBase64(const unsigned char* data, int size)
{
    // Room for the terminating NUL that EVP_EncodeBlock writes.
    QByteArray text(4 * ((qsizetype(size) + 2) / 3) + 1, Qt::Uninitialized);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, size);
    text.truncate(written);
    return text;
}

// Strict standard base64: exactly the padded standard encoding of some bytes, nothing else (no
// white space, no stray or misplaced '='); nullopt for anything else. OpenSSL's decoder skips
// white space at the ends and reads '=' anywhere as zero bits, so the bytes it gives are taken
// only when they encode back to the very text.
std::optional<QByteArray> decodeBase64(const QString& text)
{
    const qsizetype n = text.size();
    if (n == 0 || n % 4 != 0 || n > std::numeric_limits<int>::max())
        return std::nullopt;
    // A character beyond Latin-1 becomes '?', which is outside the alphabet too.
    const QByteArray ascii = text.toLatin1();
    QByteArray bytes(n / 4 * 3, Qt::Uninitialized);
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(ascii.constData()), int(n));
    if (decoded < 0)
        return std::nullopt;
    const int padding = ascii.endsWith("==") ? 2 : (ascii.endsWith('=') ? 1 : 0);
    if (decoded < padding)
        return std::nullopt;
    bytes.truncate(decoded - padding);
    if (encodeBase64(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size())) != ascii)
        return std::nullopt;
    return bytes;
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
        _decryption.reset();
        _initialized = true;
        qCDebug(lcCrypto).noquote() << "CryptoService: Успешно инициализирован";
    } catch (const std::exception& e) {
        _masterKey.clear();
        _decryption.reset();
        qCDebug(lcCrypto).noquote() << "CryptoService: Ошибка инициализации: " + errorText(e);
        throw Error(QStringLiteral("Ошибка инициализации криптографии: ") + errorText(e));
    }
}

void CryptoService::resetForTesting()
{
    _masterKey.clear();
    _decryption.reset();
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
        if (plain.size() > std::numeric_limits<int>::max() - kIvSize - kBlockSize)
            throw Error(QStringLiteral("текст слишком длинный"));
        // The IV, then the ciphertext with room for the padding block.
        QByteArray out(kIvSize + plain.size() + kBlockSize, Qt::Uninitialized);
        auto* iv = reinterpret_cast<unsigned char*>(out.data());
        auto* cipher = iv + kIvSize;
        if (RAND_bytes(iv, kIvSize) != 1)
            throw Error(openSslError("RAND_bytes"));
        CipherContext ctx(EVP_CIPHER_CTX_new());
        if (!ctx)
            throw Error(openSslError("EVP_CIPHER_CTX_new"));
        const auto* key = reinterpret_cast<const unsigned char*>(_masterKey.constData());
        if (EVP_EncryptInit_ex(ctx.get(), aes256Cbc(), nullptr, key, iv) != 1)
            throw Error(openSslError("EVP_EncryptInit_ex"));
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), cipher, &written, reinterpret_cast<const unsigned char*>(plain.constData()),
                              int(plain.size()))
            != 1)
            throw Error(openSslError("EVP_EncryptUpdate"));
        int tail = 0;
        if (EVP_EncryptFinal_ex(ctx.get(), cipher + written, &tail) != 1)
            throw Error(openSslError("EVP_EncryptFinal_ex"));
        return QString::fromLatin1(encodeBase64(iv, kIvSize + written + tail));
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("Ошибка шифрования: ") + errorText(e));
    }
}

bool CryptoService::looksLikeEncryptedPayload(const QString& text)
{
    // Strict base64 of 16 bytes or more; an ordinary sentence fails at its length or its first space.
    const auto bytes = decodeBase64(text);
    return bytes && bytes->size() >= kIvSize;
}

std::optional<QString> CryptoService::openOnce(const QString& text) const
{
    // Lengths that can hold no IV and whole blocks are turned away before decoding.
    const qsizetype n = text.size();
    if (n < 44 || n % 4 != 0)
        return std::nullopt;
    const qsizetype padding = text.endsWith(u'=') ? (text.at(n - 2) == u'=' ? 2 : 1) : 0;
    const qsizetype cipherSize = n / 4 * 3 - padding - kIvSize;
    if (cipherSize <= 0 || cipherSize % kBlockSize != 0)
        return std::nullopt;
    auto bytes = decodeBase64(text);
    if (!bytes)
        return std::nullopt;
    if (!_decryption) {
        CipherContext fresh(EVP_CIPHER_CTX_new());
        if (!fresh
            || EVP_DecryptInit_ex(fresh.get(), aes256Cbc(), nullptr, reinterpret_cast<const unsigned char*>(_masterKey.constData()),
                                  nullptr) != 1) {
            ERR_clear_error();
            return std::nullopt;
        }
        _decryption = std::shared_ptr<evp_cipher_ctx_st>(fresh.release(), CipherContextFree());
    }
    EVP_CIPHER_CTX* ctx = _decryption.get();
    // Decrypted in place behind the IV; a new IV starts the context afresh, with its key.
    auto* data = reinterpret_cast<unsigned char*>(bytes->data());
    auto* cipher = data + kIvSize;
    int written = 0;
    int tail = 0;
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, data) != 1
        || EVP_DecryptUpdate(ctx, cipher, &written, cipher, int(cipherSize)) != 1
        || EVP_DecryptFinal_ex(ctx, cipher + written, &tail) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    // Malformed UTF-8 becomes U+FFFD; this never fails.
    return QString::fromUtf8(reinterpret_cast<const char*>(cipher), written + tail);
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
