// The message cipher against one bare EVP pass over the same bytes, measured in one run:
// a 16 KiB text (throughput of encrypt + decrypt against EVP encrypt + decrypt; goal: at least
// 0.7) and a 100-character message (time against the bare pass; goal: at most 3 times).

#include "services/crypto_service.h"

#include "nelvik/core/settings.h"

#include <QCoreApplication>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace nelvik;
using namespace nelvik::app;
using Clock = std::chrono::steady_clock;

namespace {
QByteArray g_key(32, 'k');

// One bare pass: encrypt then decrypt the bytes with a fresh IV, no text conversions.
void bare(const QByteArray& plain)
{
    unsigned char iv[16];
    RAND_bytes(iv, 16);
    std::vector<unsigned char> cipher(plain.size() + 16), back(plain.size() + 32);
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto* key = reinterpret_cast<const unsigned char*>(g_key.constData());
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, cipher.data(), &n, reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, cipher.data() + n, &tail);
    const int size = n + tail;
    EVP_CIPHER_CTX_free(ctx);
    ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_DecryptUpdate(ctx, back.data(), &n, cipher.data(), size);
    EVP_DecryptFinal_ex(ctx, back.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
}

template <typename F>
double secondsPerCall(F&& f, int calls)
{
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            f();
        runs.push_back(std::chrono::duration<double>(Clock::now() - start).count() / calls);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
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

    // 16 KiB of UTF-8: a long message of mixed Cyrillic and Latin words.
    QString big;
    while (big.toUtf8().size() < 16 * 1024)
        big += QStringLiteral("Привет, как дела? Meeting at 10:30. ");
    while (big.toUtf8().size() > 16 * 1024)
        big.chop(1);
    const QString small = QStringLiteral("Привет! Как дела? ").repeated(6).left(100);
    volatile qsizetype sink = 0;

    const double bigOurs = secondsPerCall([&] { sink = sink + crypto.decrypt(crypto.encrypt(big)).size(); }, 400);
    const double bigBare = secondsPerCall([&] { bare(big.toUtf8()); }, 400);
    const QByteArray smallBytes = small.toUtf8();
    const double smallOurs = secondsPerCall([&] { sink = sink + crypto.decrypt(crypto.encrypt(small)).size(); }, 20000);
    const double smallBare = secondsPerCall([&] { bare(smallBytes); }, 20000);

    const double throughputRatio = bigBare / bigOurs;
    const double timeRatio = smallOurs / smallBare;
    std::printf("16 KiB text: cipher %.1f us, bare EVP %.1f us, throughput ratio %.2f (goal >= 0.70) %s\n",
                bigOurs * 1e6, bigBare * 1e6, throughputRatio, throughputRatio >= 0.7 ? "met" : "MISSED");
    std::printf("100-character message: cipher %.2f us, bare EVP %.2f us, time ratio %.2f (goal <= 3.00) %s\n",
                smallOurs * 1e6, smallBare * 1e6, timeRatio, timeRatio <= 3.0 ? "met" : "MISSED");
    return 0;
}
