// The message cipher against one bare EVP pass over the same bytes, measured in one run: a
// 100-character message, encrypted and decrypted (goal: at most 1.5 times the bare pass).
// The bare pass is the cipher alone: ready-made UTF-8 bytes, one fresh IV, one encrypt and one
// decrypt; the text conversions and base64 are the cipher's own cost. Chat texts are short, so
// long texts have no goal of their own.

#include "services/crypto_service.h"

#include "nelvik/core/settings.h"

#include <QCoreApplication>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace nelvik;
using namespace nelvik::app;
using Clock = std::chrono::steady_clock;

namespace {
QByteArray g_key(32, 'k');

// The algorithm fetched once, as the cipher does: a bare EVP_aes_256_cbc() would look it up
// on every init and make the bare pass slower than it need be.
const EVP_CIPHER* aes256Cbc()
{
    static const EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return cipher;
}

// One bare pass: encrypt then decrypt the bytes with a fresh IV, no text conversions, into
// buffers left uninitialised like the cipher's.
void bare(const QByteArray& plain)
{
    unsigned char iv[16];
    RAND_bytes(iv, 16);
    const std::unique_ptr<unsigned char[]> cipher(new unsigned char[plain.size() + 16]);
    const std::unique_ptr<unsigned char[]> back(new unsigned char[plain.size() + 32]);
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto* key = reinterpret_cast<const unsigned char*>(g_key.constData());
    EVP_EncryptInit_ex(ctx, aes256Cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, cipher.get(), &n, reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, cipher.get() + n, &tail);
    const int size = n + tail;
    EVP_CIPHER_CTX_free(ctx);
    ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, aes256Cbc(), nullptr, key, iv);
    EVP_DecryptUpdate(ctx, back.get(), &n, cipher.get(), size);
    EVP_DecryptFinal_ex(ctx, back.get() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
}

// Seconds per call of `ours` and of `bare`, each the median of 7 runs; the runs alternate, so a
// load that comes and goes on a shared machine weighs on both sides alike.
template <typename A, typename B>
std::pair<double, double> secondsPerCall(A&& ours, B&& bare, int calls)
{
    std::vector<double> a, b;
    auto time = [calls](auto& f) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            f();
        return std::chrono::duration<double>(Clock::now() - start).count() / calls;
    };
    for (int r = 0; r < 7; ++r) {
        a.push_back(time(ours));
        b.push_back(time(bare));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InstallationSettings s;
    s.set(InstallationSettings::kCipherKey, QString::fromLatin1(g_key.toBase64()));
    InstallationSettings::setInstance(s);
    auto init = CryptoService::instance().init();
    auto& crypto = CryptoService::instance();

    const QString small = QStringLiteral("Привет! Как дела? ").repeated(6).left(100);
    volatile qsizetype sink = 0;

    // The bare pass gets the UTF-8 bytes ready-made: it is the cipher alone.
    const QByteArray smallBytes = small.toUtf8();
    const auto [smallOurs, smallBare] = secondsPerCall(
        [&] { sink = sink + crypto.decrypt(crypto.encrypt(small)).size(); }, [&] { bare(smallBytes); }, 20000);

    const double timeRatio = smallOurs / smallBare;
    constexpr double kGoal = 1.5;
    std::printf("100-character message: cipher %.2f us, bare EVP %.2f us, time ratio %.2f (goal <= %.2f) %s\n",
                smallOurs * 1e6, smallBare * 1e6, timeRatio, kGoal, timeRatio <= kGoal ? "MET" : "MISSED");
    return 0;
}
