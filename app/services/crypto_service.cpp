#include "services/crypto_service.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QLoggingCategory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstring>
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

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for each 12 bits of input, so a 3-byte group costs two lookups.
struct CharPair {
    char16_t c[2];
};
constexpr auto kEncodePairs = [] {
    std::array<CharPair, 4096> t{};
    for (int i = 0; i < 4096; ++i)
        t[i] = {{char16_t(kAlphabet[i >> 6]), char16_t(kAlphabet[i & 63])}};
    return t;
}();

// Decoding tables with the 6-bit value already shifted into place for each of the four
// positions of a group; a character outside the alphabet sets bit 24, which no valid group has.
constexpr uint32_t kInvalid = 0x01000000;
constexpr auto makeDecodeTable(int shift)
{
    std::array<uint32_t, 256> t{};
    for (auto& v : t)
        v = kInvalid;
    for (uint32_t i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = i << shift;
    return t;
}
constexpr auto kDecode0 = makeDecodeTable(18);
constexpr auto kDecode1 = makeDecodeTable(12);
constexpr auto kDecode2 = makeDecodeTable(6);
constexpr auto kDecode3 = makeDecodeTable(0);

uint32_t decodeGroup(const char16_t* in)
{
    if ((in[0] | in[1] | in[2] | in[3]) > 0xFF)
        return kInvalid;
    return kDecode0[in[0]] | kDecode1[in[1]] | kDecode2[in[2]] | kDecode3[in[3]];
}

// Strict standard base64 (padded, no white space) of `text` decoded straight from the UTF-16
// characters into `out`; false when the text is not that. Validation and decoding are one pass.
bool decodeBase64(const QString& text, QByteArray& out)
{
    const qsizetype n = text.size();
    if (n == 0 || n % 4 != 0)
        return false;
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    int padding = 0;
    if (in[n - 1] == u'=')
        padding = in[n - 2] == u'=' ? 2 : 1;
    out.resize(n / 4 * 3 - padding);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const qsizetype whole = padding ? n - 4 : n;
    uint32_t bad = 0;
    for (qsizetype i = 0; i < whole; i += 4, o += 3) {
        const uint32_t v = decodeGroup(in + i);
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        // A long text stored in clear fails within its first few hundred characters.
        if ((i & 1023) == 1020 && (bad & kInvalid))
            return false;
    }
    if (padding) {
        const char16_t last[4] = {in[n - 4], in[n - 3], padding == 2 ? u'A' : in[n - 2], u'A'};
        const uint32_t v = decodeGroup(last);
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        if (padding == 1)
            o[1] = static_cast<unsigned char>(v >> 8);
    }
    return (bad & kInvalid) == 0;
}

// The bytes that strict standard base64 of `text` decodes to, or -1 when the text is not that.
// Checked without decoding and stops at the first stray character, which is where ordinary
// sentences fail.
qsizetype base64DecodedSize(const QString& text)
{
    const qsizetype n = text.size();
    if (n == 0 || n % 4 != 0)
        return -1;
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    int padding = 0;
    if (in[n - 1] == u'=')
        padding = in[n - 2] == u'=' ? 2 : 1;
    for (qsizetype i = 0; i < n - padding; ++i)
        if (in[i] > 0xFF || kDecode3[in[i]] == kInvalid)
            return -1;
    return n / 4 * 3 - padding;
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    QByteArray out;
    if (!decodeBase64(text, out))
        return std::nullopt;
    return out;
}

// Standard padded base64, written straight into the UTF-16 result.
QString encodeBase64(const unsigned char* data, qsizetype size)
{
    QString text(4 * ((size + 2) / 3), Qt::Uninitialized);
    auto* o = reinterpret_cast<char16_t*>(text.data());
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3, o += 4) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        std::memcpy(o, &kEncodePairs[v >> 12], sizeof(CharPair));
        std::memcpy(o + 2, &kEncodePairs[v & 0xFFF], sizeof(CharPair));
    }
    if (const qsizetype rest = size - i) {
        const uint32_t v = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        o[0] = char16_t(kAlphabet[v >> 18]);
        o[1] = char16_t(kAlphabet[(v >> 12) & 63]);
        o[2] = rest == 2 ? char16_t(kAlphabet[(v >> 6) & 63]) : u'=';
        o[3] = u'=';
    }
    return text;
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
        if (EVP_EncryptInit_ex(ctx.get(), aes256Cbc(), nullptr, key, iv) != 1)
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
    // Lengths that can hold no IV and whole blocks are turned away before decoding.
    const qsizetype n = text.size();
    if (n < 44 || n % 4 != 0)
        return std::nullopt;
    const qsizetype padding = text.endsWith(u'=') ? (text.at(n - 2) == u'=' ? 2 : 1) : 0;
    const qsizetype cipherSize = n / 4 * 3 - padding - kIvSize;
    if (cipherSize <= 0 || cipherSize % kBlockSize != 0)
        return std::nullopt;
    const auto bytes = decodeBase64(text);
    if (!bytes)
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
    if (EVP_DecryptInit_ex(ctx.get(), aes256Cbc(), nullptr, key, data) != 1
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
