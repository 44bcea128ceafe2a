#include "services/crypto_service.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QLoggingCategory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NELVIK_CIPHER_AVX2 1
// Long messages spend most of their time in base64 rather than in AES, so 32 characters at a
// time are handled with AVX2 where the processor has it (checked once at run time).
bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}

// Encodes the 3-byte groups of data[0, size) while 28 bytes can be read; returns the bytes done.
__attribute__((target("avx2"))) qsizetype encodeBase64Avx2(const unsigned char* data, qsizetype size, char16_t* out)
{
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, //
                                             65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    qsizetype i = 0;
    for (; i + 28 <= size; i += 24, out += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 12));
        const __m256i in = _mm256_shuffle_epi8(_mm256_setr_m128i(lo, hi), spread);
        // Four 6-bit indices per 3 input bytes, one per output byte.
        const __m256i t0 = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)),
                                              _mm256_set1_epi32(0x04000040));
        const __m256i t1 = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)),
                                              _mm256_set1_epi32(0x01000010));
        const __m256i idx = _mm256_or_si256(t0, t1);
        // Index to character: add the offset of its range of the alphabet.
        __m256i range = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
        range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(idx, _mm256_set1_epi8(25)));
        const __m256i ascii = _mm256_add_epi8(idx, _mm256_shuffle_epi8(offsets, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(ascii)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(ascii, 1)));
    }
    return i;
}

// Decodes 32-character blocks of in[0, size) while 44 characters remain (the store writes 32
// bytes for 24); returns the characters done, or -1 at a character outside the alphabet.
__attribute__((target("avx2"))) qsizetype decodeBase64Avx2(const char16_t* in, qsizetype size, unsigned char* out)
{
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A, //
                                           0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, //
                                           0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, //
                                             0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    qsizetype i = 0;
    for (; i + 44 <= size; i += 32, out += 24) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16));
        // Characters above U+00FF saturate to 0x00 or 0xFF, neither of which is in the alphabet.
        const __m256i str = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), slash);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, _mm256_and_si256(str, slash));
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        if (!_mm256_testz_si256(lo, hi))
            return -1;
        const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(str, slash), hiNibbles));
        const __m256i values = _mm256_add_epi8(str, roll);
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack),
                                                          _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    return i;
}

// Shuffles that keep, of eight 16-bit lanes, the bytes a mask selects: kUtf8Pack[m] keeps the
// low byte of every lane and the high byte of lanes whose bit in m is clear (two-byte forms);
// kWordPack[m] keeps the lanes whose bit is set.
struct Shuffle {
    unsigned char b[16];
};
constexpr auto kUtf8Pack = [] {
    std::array<Shuffle, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            t[m].b[k++] = static_cast<unsigned char>(2 * lane);
            if (!(m >> lane & 1))
                t[m].b[k++] = static_cast<unsigned char>(2 * lane + 1);
        }
        while (k < 16)
            t[m].b[k++] = 0x80;
    }
    return t;
}();
constexpr auto kWordPack = [] {
    std::array<Shuffle, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (m >> lane & 1) {
                t[m].b[k++] = static_cast<unsigned char>(2 * lane);
                t[m].b[k++] = static_cast<unsigned char>(2 * lane + 1);
            }
        while (k < 16)
            t[m].b[k++] = 0x80;
    }
    return t;
}();

// UTF-8 of the leading characters below U+0800 (Latin and Cyrillic text), eight at a time;
// stops at the first block holding anything else. Writes up to 16 bytes past what it reports.
__attribute__((target("avx2,popcnt"))) qsizetype utf8FromUtf16Avx2(const char16_t* in, qsizetype size,
                                                                     unsigned char* out, qsizetype& written)
{
    const __m128i zero = _mm_setzero_si128();
    unsigned char* const start = out;
    qsizetype i = 0;
    // Sixteen characters a round: each 128-bit half is packed on its own.
    for (; i + 16 <= size; i += 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        if (!_mm256_testz_si256(c, _mm256_set1_epi16(static_cast<short>(0xF800))))
            break;
        const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(c, _mm256_set1_epi16(static_cast<short>(0xFF80))),
                                                 _mm256_setzero_si256());
        const unsigned masks = unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(ascii, _mm256_setzero_si256())));
        const unsigned lo = masks & 0xFF;
        const unsigned hi = (masks >> 16) & 0xFF;
        const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(c, 6), _mm256_set1_epi16(0x00C0));
        const __m256i cont = _mm256_slli_epi16(
            _mm256_or_si256(_mm256_and_si256(c, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80)), 8);
        const __m256i forms = _mm256_blendv_epi8(_mm256_or_si256(lead, cont), c, ascii);
        const __m256i pack = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kUtf8Pack[hi].b),
                                                 reinterpret_cast<const __m128i*>(kUtf8Pack[lo].b));
        const __m256i packed = _mm256_shuffle_epi8(forms, pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        out += 16 - _mm_popcnt_u32(lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(packed, 1));
        out += 16 - _mm_popcnt_u32(hi);
    }
    for (; i + 8 <= size; i += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (!_mm_testz_si128(c, _mm_set1_epi16(static_cast<short>(0xF800))))
            break;
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(c, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(ascii, zero))) & 0xFF;
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(c, 6), _mm_set1_epi16(0x00C0));
        const __m128i cont = _mm_slli_epi16(_mm_or_si128(_mm_and_si128(c, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8);
        const __m128i forms = _mm_blendv_epi8(_mm_or_si128(lead, cont), c, ascii);
        const __m128i pack = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUtf8Pack[mask].b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(forms, pack));
        out += 16 - _mm_popcnt_u32(mask);
    }
    written = out - start;
    return i;
}

// Sixteen 16-bit lanes: each byte itself, or a lead combined with the byte after it; then the
// lanes whose bit in `keep` is clear (continuations) are squeezed out of each half.
__attribute__((target("avx2,popcnt"))) inline char16_t* writeUtf16(__m128i b, __m128i next, __m128i isLead,
                                                                     unsigned keep, char16_t* out)
{
    const __m256i x = _mm256_cvtepu8_epi16(b);
    const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(x, _mm256_set1_epi16(0x1F)), 6),
                                        _mm256_and_si256(_mm256_cvtepu8_epi16(next), _mm256_set1_epi16(0x3F)));
    const __m256i chars = _mm256_blendv_epi8(x, two, _mm256_cvtepi8_epi16(isLead));
    const __m256i pack = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kWordPack[keep >> 8].b),
                                             reinterpret_cast<const __m128i*>(kWordPack[keep & 0xFF].b));
    const __m256i packed = _mm256_shuffle_epi8(chars, pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    out += _mm_popcnt_u32(keep & 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(packed, 1));
    return out + _mm_popcnt_u32(keep >> 8);
}

// UTF-16 of the leading well-formed one- and two-byte UTF-8 sequences, sixteen bytes at a time;
// stops at the first block holding anything else (longer or malformed sequences). Returns the
// bytes done, always at a character boundary; writes up to 8 characters past `written`.
__attribute__((target("avx2,popcnt"))) qsizetype utf16FromUtf8Avx2(const unsigned char* in, qsizetype size,
                                                                     char16_t* out, qsizetype& written)
{
    char16_t* const start = out;
    written = 0;
    if (size < 17 || (in[0] & 0xC0) == 0x80)
        return 0;
    const __m128i leadBits = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i contBits = _mm_set1_epi8(static_cast<char>(0xC0));
    qsizetype i = 0;
    // 1 when the last byte of the previous block was a lead: the first byte of this one (its
    // continuation) is already part of a written character.
    qsizetype carried = 0;
    // Each block also reads the byte after it, so a lead in its last byte is completed here.
    // 32 bytes a round are checked at once; the rest of a text goes 16 at a time.
    const __m256i leadBits2 = _mm256_set1_epi8(static_cast<char>(0xE0));
    const __m256i contBits2 = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i contValue2 = _mm256_set1_epi8(static_cast<char>(0x80));
    for (; i + 33 <= size; i += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 1));
        const __m256i high = _mm256_cmpeq_epi8(_mm256_max_epu8(b, leadBits2), b);
        const __m256i overlong =
            _mm256_cmpeq_epi8(_mm256_and_si256(b, _mm256_set1_epi8(static_cast<char>(0xFE))), contBits2);
        const __m256i other = _mm256_or_si256(high, overlong);
        const __m256i isLead = _mm256_cmpeq_epi8(_mm256_and_si256(b, leadBits2), contBits2);
        const __m256i isCont = _mm256_cmpeq_epi8(_mm256_and_si256(b, contBits2), contValue2);
        const __m256i nextIsCont = _mm256_cmpeq_epi8(_mm256_and_si256(next, contBits2), contValue2);
        const unsigned leads = unsigned(_mm256_movemask_epi8(isLead));
        if (!_mm256_testz_si256(other, other) || unsigned(_mm256_movemask_epi8(nextIsCont)) != leads)
            break;
        const unsigned keep = ~unsigned(_mm256_movemask_epi8(isCont));
        out = writeUtf16(_mm256_castsi256_si128(b), _mm256_castsi256_si128(next), _mm256_castsi256_si128(isLead),
                         keep & 0xFFFF, out);
        out = writeUtf16(_mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(next, 1),
                         _mm256_extracti128_si256(isLead, 1), keep >> 16, out);
        carried = leads >> 31;
    }
    for (; i + 17 <= size; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
        // Leads of three- and four-byte forms (E0..FF) and the overlong leads C0 and C1.
        const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(b, leadBits), b);
        const __m128i overlong = _mm_cmpeq_epi8(_mm_and_si128(b, _mm_set1_epi8(static_cast<char>(0xFE))), contBits);
        const __m128i other = _mm_or_si128(high, overlong);
        const __m128i isLead = _mm_cmpeq_epi8(_mm_and_si128(b, leadBits), contBits);
        const __m128i isCont = _mm_cmpeq_epi8(_mm_and_si128(b, contBits), _mm_set1_epi8(static_cast<char>(0x80)));
        const __m128i nextIsCont =
            _mm_cmpeq_epi8(_mm_and_si128(next, contBits), _mm_set1_epi8(static_cast<char>(0x80)));
        // Every lead is followed by a continuation and every continuation follows a lead (the
        // first byte's lead was checked by the block before).
        const unsigned leads = unsigned(_mm_movemask_epi8(isLead));
        if (!_mm_testz_si128(other, other) || unsigned(_mm_movemask_epi8(nextIsCont)) != leads)
            break;
        out = writeUtf16(b, next, isLead, ~unsigned(_mm_movemask_epi8(isCont)) & 0xFFFF, out);
        carried = leads >> 15;
    }
    written = out - start;
    return i + carried;
}
#endif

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
    qsizetype i = 0;
#ifdef NELVIK_CIPHER_AVX2
    if (hasAvx2()) {
        i = decodeBase64Avx2(in, whole, o);
        if (i < 0)
            return false;
        o += i / 4 * 3;
    }
#endif
    uint32_t bad = 0;
    for (; i < whole; i += 4, o += 3) {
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
#ifdef NELVIK_CIPHER_AVX2
    if (hasAvx2()) {
        i = encodeBase64Avx2(data, size, o);
        o += i / 3 * 4;
    }
#endif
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

// Writes the UTF-8 of the text, as QString::toUtf8 gives it, to `out`, which has room for
// 3 bytes a character and 16 more; returns its size.
qsizetype writeUtf8(const QString& text, unsigned char* out)
{
    const auto* in = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype written = 0;
    qsizetype done = 0;
#ifdef NELVIK_CIPHER_AVX2
    if (hasAvx2())
        done = utf8FromUtf16Avx2(in, text.size(), out, written);
#endif
    if (done < text.size()) {
        const QByteArray rest = QStringView(in + done, text.size() - done).toUtf8();
        std::memcpy(out + written, rest.constData(), size_t(rest.size()));
        written += rest.size();
    }
    return written;
}

// The text of UTF-8 bytes, as QString::fromUtf8 gives it (malformed sequences become U+FFFD,
// a byte order mark at the very start is dropped).
QString fromUtf8(const char* data, qsizetype size)
{
#ifdef NELVIK_CIPHER_AVX2
    if (hasAvx2()) {
        const auto* in = reinterpret_cast<const unsigned char*>(data);
        QString text(size + 16, Qt::Uninitialized);
        qsizetype written = 0;
        qsizetype done = utf16FromUtf8Avx2(in, size, reinterpret_cast<char16_t*>(text.data()), written);
        if (done == 0)
            return QString::fromUtf8(data, size);
        text.truncate(written);
        // Qt would drop a mark at the start of the rest; here it is inside the text and stays.
        while (size - done >= 3 && in[done] == 0xEF && in[done + 1] == 0xBB && in[done + 2] == 0xBF) {
            text += QChar(0xFEFF);
            done += 3;
        }
        if (done < size)
            text += QString::fromUtf8(data + done, size - done);
        return text;
    }
#endif
    return QString::fromUtf8(data, size);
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
        // IV, then the UTF-8 text, encrypted in place (one fresh context, so EVP allows it) with
        // room for the padding block.
        QByteArray out(kIvSize + 3 * plainText.size() + 16 + kBlockSize, Qt::Uninitialized);
        auto* iv = reinterpret_cast<unsigned char*>(out.data());
        auto* cipher = iv + kIvSize;
        const qsizetype plainSize = writeUtf8(plainText, cipher);
        if (plainSize > std::numeric_limits<int>::max() - kBlockSize)
            throw Error(QStringLiteral("текст слишком длинный"));
        if (RAND_bytes(iv, kIvSize) != 1)
            throw Error(openSslError("RAND_bytes"));
        CipherContext ctx(EVP_CIPHER_CTX_new());
        if (!ctx)
            throw Error(openSslError("EVP_CIPHER_CTX_new"));
        const auto* key = reinterpret_cast<const unsigned char*>(_masterKey.constData());
        if (EVP_EncryptInit_ex(ctx.get(), aes256Cbc(), nullptr, key, iv) != 1)
            throw Error(openSslError("EVP_EncryptInit_ex"));
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), cipher, &written, cipher, int(plainSize)) != 1)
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
    auto bytes = decodeBase64(text);
    if (!bytes)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    // Decrypted in place behind the IV (one fresh context, so EVP allows it).
    auto* data = reinterpret_cast<unsigned char*>(bytes->data());
    auto* cipher = data + kIvSize;
    const auto* key = reinterpret_cast<const unsigned char*>(_masterKey.constData());
    int written = 0;
    int tail = 0;
    if (EVP_DecryptInit_ex(ctx.get(), aes256Cbc(), nullptr, key, data) != 1
        || EVP_DecryptUpdate(ctx.get(), cipher, &written, cipher, int(cipherSize)) != 1
        || EVP_DecryptFinal_ex(ctx.get(), cipher + written, &tail) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    // Malformed UTF-8 becomes U+FFFD; this never fails.
    return fromUtf8(reinterpret_cast<const char*>(cipher), written + tail);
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
