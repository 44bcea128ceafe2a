// The message cipher against the payload format, its fallbacks for foreign texts and its key checks.

#include "services/crypto_service.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QRegularExpression>
#include <QTest>

#include <openssl/evp.h>

using namespace nelvik;
using namespace nelvik::app;

namespace {
// Repeats one byte `size` times; the default of 32 is the AES-256 key length, and badKeys passes
// 31 and 33 to reach the service's size check.
QByteArray keyBytes(char fill, int size = 32) { return QByteArray(size, fill); }

// Writes the key text into a fresh InstallationSettings, installs it as the shared instance and
// resets the singleton service, so the next init() reads this key and not one left by an earlier
// test.
void useKey(const QString& keyText)
{
    InstallationSettings s;
    s.set(InstallationSettings::kCipherKey, keyText);
    InstallationSettings::setInstance(s);
    CryptoService::instance().resetForTesting();
}

// Stores the raw key as base64, the form the setting holds, and requires init() to return a task
// that is already ready; a failing QVERIFY here returns from this helper only, and the calling
// test stops at its own next check.
void initWith(const QByteArray& key)
{
    useKey(QString::fromLatin1(key.toBase64()));
    auto t = CryptoService::instance().init();
    QVERIFY(t.isReady());
}

// An independent AES-256-CBC encryption, so the test checks the format, not the code against itself.
QString referencePayload(const QByteArray& key, const QByteArray& iv, const QByteArray& plain)
{
    // Encrypts with OpenSSL alone; the ciphertext comes from EncryptUpdate (n bytes) plus
    // EncryptFinal (tail bytes, the last block with its padding).
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // PKCS#7 adds 1 to 16 bytes, so plain plus 16 always fits: 16 plain bytes become 32, and 1
    // byte becomes 16.
    QByteArray out(plain.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    // Final writes the padded last block right after the n bytes that Update produced.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + tail);
    // The IV goes first and the ciphertext follows, and both are base64-encoded as one block of
    // bytes.
    return QString::fromLatin1((iv + out).toBase64());
}
} // namespace

class CryptoServiceTest : public QObject {
    Q_OBJECT
private slots:
    // Right after the reset there is no key, yet empty strings pass both ways without the throw
    // that uninitialisedServiceRefusesTexts expects for non-empty text.
    void emptyTextsNeedNoKey()
    {
        CryptoService::instance().resetForTesting();
        QCOMPARE(CryptoService::instance().encrypt(QString()), QString());
        QCOMPARE(CryptoService::instance().decrypt(QString()), QString());
    }

    void uninitialisedServiceRefusesTexts()
    {
        CryptoService::instance().resetForTesting();
        // Compared in full, so any change to the wording of the service's message fails here.
        const QString expected = QStringLiteral("CryptoService не инициализирован. Вызови init() перед использованием");
        try {
            (void)CryptoService::instance().encrypt(QStringLiteral("a"));
            QFAIL("encrypt did not throw");
        } catch (const Error& e) {
            QCOMPARE(e.message(), expected);
        }
        try {
            (void)CryptoService::instance().decrypt(QStringLiteral("a"));
            QFAIL("decrypt did not throw");
        } catch (const Error& e) {
            QCOMPARE(e.message(), expected);
        }
    }

    // One byte needs one padded block, exactly 16 bytes gets a whole extra padding block, the
    // Cyrillic and emoji row uses multi-byte UTF-8, and the last row is plain text that is itself
    // valid base64.
    void payloadFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one letter") << "a";
        QTest::newRow("exactly one block") << "0123456789abcdef";
        QTest::newRow("cyrillic and emoji") << "Привет, мир! 👋";
        QTest::newRow("looks like base64") << "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY";
    }
    void payloadFormat()
    {
        QFETCH(QString, text);
        const QByteArray key = keyBytes('k');
        initWith(key);
        auto& c = CryptoService::instance();
        const QString a = c.encrypt(text);
        const QString b = c.encrypt(text);
        // The same key and text give different payloads only because each call draws its own IV.
        QVERIFY(a != b); // a fresh IV every call
        const QByteArray raw = QByteArray::fromBase64(a.toLatin1());
        const qsizetype plainSize = text.toUtf8().size();
        // IV plus whole padded blocks: "a" (1 byte) gives 16 + (0 + 1) * 16 = 32, and
        // "0123456789abcdef" (16 bytes) gives 16 + 2 * 16 = 48.
        QCOMPARE(raw.size(), 16 + (plainSize / 16 + 1) * 16);
        // Padded base64 writes 4 characters per 3 bytes, rounded up: 32 raw bytes give 4 * (34 /
        // 3) = 44 characters.
        QCOMPARE(a.size(), 4 * ((raw.size() + 2) / 3));
        // The payload is exactly base64(IV || AES-256-CBC-PKCS7(key, IV, UTF-8 text)).
        QCOMPARE(a, referencePayload(key, raw.left(16), text.toUtf8()));
        // Both payloads open, each with its own IV.
        QCOMPARE(c.decrypt(a), text);
        QCOMPARE(c.decrypt(b), text);
    }

    // Every length up to 400 characters: each tail of the base64 groups and AES blocks.
    void longPayloadsMatchTheFormat()
    {
        // A single key for all 400 texts; the text grows by one character each pass, so every
        // length is covered.
        const QByteArray key = keyBytes('k');
        initWith(key);
        auto& c = CryptoService::instance();
        QString text;
        for (int length = 1; length <= 400; ++length) {
            // Every seventh character is 'ж' (two UTF-8 bytes) and the rest cycle through Latin
            // letters, so the byte length mixes steps of 1 and 2 and meets every remainder modulo
            // 16 and modulo 3.
            text += QChar(length % 7 == 0 ? u'ж' : char16_t(u'a' + length % 26));
            const QString payload = c.encrypt(text);
            const QByteArray raw = QByteArray::fromBase64(payload.toLatin1());
            QCOMPARE(payload, referencePayload(key, raw.left(16), text.toUtf8()));
            QCOMPARE(c.decrypt(payload), text);
        }
    }

    // Characters of every UTF-8 length and the ill-formed ones, at many offsets of a mixed text:
    // the payload holds exactly Qt's UTF-8 of the text.
    void utf8MatchesQtAtEveryOffset_data()
    {
        // The rows sit on either side of UTF-8 length edges: 0x07FF is the last two-byte code
        // point and 0x0800 the first three-byte one; lone surrogates have no valid encoding.
        QTest::addColumn<QString>("odd");
        QTest::newRow("euro sign (three bytes)") << QStringLiteral("€");
        QTest::newRow("emoji (surrogate pair)") << QStringLiteral("👋");
        QTest::newRow("lone high surrogate") << QString(QChar(char16_t(0xD83D)));
        QTest::newRow("lone low surrogate") << QString(QChar(char16_t(0xDC4B)));
        QTest::newRow("byte order mark") << QString(QChar(char16_t(0xFEFF)));
        QTest::newRow("last two-byte character") << QString(QChar(char16_t(0x07FF)));
        QTest::newRow("first three-byte character") << QString(QChar(char16_t(0x0800)));
    }
    void utf8MatchesQtAtEveryOffset()
    {
        QFETCH(QString, odd);
        const QByteArray key = keyBytes('k');
        initWith(key);
        auto& c = CryptoService::instance();
        // Leading "x"es move two-byte characters across the ends of the AES blocks.
        for (int shift = 0; shift <= 4; ++shift) {
            // Shifting by 0 to 4 "x"es moves every following two-byte Cyrillic character to the
            // other byte parity.
            const QString base = QString(shift, u'x') + QStringLiteral("Привет, как дела? Meeting at 10:30. ").repeated(3);
            for (qsizetype at = 0; at <= 40; ++at) {
                // The odd character is inserted at each offset from 0 to 40, which covers the
                // first AES block boundaries and beyond.
                const QString text = base.left(at) + odd + base.mid(at);
                const QString payload = c.encrypt(text);
                const QByteArray raw = QByteArray::fromBase64(payload.toLatin1());
                QCOMPARE(payload, referencePayload(key, raw.left(16), text.toUtf8()));
                // The expected text is Qt's own round trip of the text, not the text itself, so
                // wherever Qt's encoding is lossy the service must be lossy in the same way.
                QCOMPARE(c.decrypt(payload), QString::fromUtf8(text.toUtf8()));
            }
        }
    }

    // Decrypted bytes that are no valid UTF-8 read exactly as Qt reads them, wherever they sit.
    void malformedUtf8ReadsAsQtReadsIt_data()
    {
        // Invalid UTF-8 cannot be produced through encrypt(), which takes a QString, so these
        // bytes are encrypted directly with referencePayload.
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("lone continuation") << QByteArray("\x80");
        QTest::newRow("lead without continuation") << QByteArray("\xD0");
        QTest::newRow("two leads") << QByteArray("\xD0\xD0");
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
        QTest::newRow("overlong C1") << QByteArray("\xC1\xBF");
        QTest::newRow("truncated three-byte form") << QByteArray("\xE2\x82");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("two byte order marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF");
        QTest::newRow("FF") << QByteArray("\xFF");
    }
    void malformedUtf8ReadsAsQtReadsIt()
    {
        QFETCH(QByteArray, bad);
        const QByteArray key = keyBytes('k');
        initWith(key);
        for (int shift = 0; shift <= 4; ++shift) {
            const QByteArray base = QByteArray(shift, 'x') + QStringLiteral("Привет, как дела? Meeting at 10:30. ").repeated(3).toUtf8();
            for (qsizetype at = 0; at <= 40; ++at) {
                const QByteArray plain = base.left(at) + bad + base.mid(at);
                // A fixed IV of 'v' bytes is enough here: the test only needs the reference to
                // produce a valid payload for these bytes.
                const QString payload = referencePayload(key, QByteArray(16, 'v'), plain);
                QCOMPARE(CryptoService::instance().decrypt(payload), QString::fromUtf8(plain));
            }
        }
    }

    void strayCharacterAnywhereLeavesPayloadUnchanged_data()
    {
        QTest::addColumn<QChar>("stray");
        QTest::newRow("space") << QChar(u' ');
        QTest::newRow("padding in the middle") << QChar(u'=');
        QTest::newRow("cyrillic") << QChar(u'ж');
        // The low byte of U+012B is '+' and that of U+FF41 is 'a', both base64 characters, so a
        // decoder that looked only at low bytes would accept these strays.
        QTest::newRow("low byte is '+'") << QChar(char16_t(0x012B));
        QTest::newRow("low byte is 'A'") << QChar(char16_t(0xFF41));
        QTest::newRow("nul") << QChar(u'\0');
        QTest::newRow("newline") << QChar(u'\n');
        QTest::newRow("url-safe minus") << QChar(u'-');
        QTest::newRow("url-safe underscore") << QChar(u'_');
    }
    void strayCharacterAnywhereLeavesPayloadUnchanged()
    {
        QFETCH(QChar, stray);
        const QByteArray key = keyBytes('k');
        initWith(key);
        // 150 'p' bytes make a valid 236-character payload; each character of it is replaced by
        // the stray in turn.
        const QString payload = referencePayload(key, QByteArray(16, 'v'), QByteArray(150, 'p'));
        for (qsizetype at = 0; at < payload.size(); ++at) {
            // Skipped where the stray already stands, as '=' does in the final padding position;
            // the replacement would change nothing there.
            if (payload[at] == stray)
                continue; // the final padding is no stray
            QString broken = payload;
            broken[at] = stray;
            QCOMPARE(CryptoService::instance().decrypt(broken), broken);
        }
    }

    // A payload cut or padded out of its strict form is no payload, even where a lenient
    // decoder would still read the same bytes.
    void payloadOutOfFormComesBackUnchanged_data()
    {
        QTest::addColumn<QString>("broken");
        // 150 bytes: 176 with IV and padding block, so the base64 ends in one '='.
        const QString payload = referencePayload(keyBytes('k'), QByteArray(16, 'v'), QByteArray(150, 'p'));
        // The rows below rely on exactly one '='; with a different plain size they would test
        // something else.
        QVERIFY(payload.endsWith(u'=') && !payload.endsWith(QStringLiteral("==")));
        QTest::newRow("padding dropped") << payload.chopped(1);
        // Offset 76 is the line length of MIME base64, where lenient decoders accept a break.
        QTest::newRow("line break inside") << QString(payload).insert(76, u'\n');
        // Whole groups of four again, but with white space where a lenient decoder skips it.
        QTest::newRow("line break for the padding") << payload.chopped(1).insert(76, u'\n');
        QTest::newRow("leading space for the padding") << u' ' + payload.chopped(1);
        // The last character before '=' carries two unused bits: set, they decode to the same
        // bytes, but no encoder writes that.
        const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        QString unusedBits = payload;
        const qsizetype last = unusedBits.size() - 2;
        // With one '=', the last group carries 2 bytes in 3 characters, i.e. 18 bits for 16; XOR 1
        // toggles the lowest of the two spare bits of the character before '='.
        unusedBits[last] = alphabet[alphabet.indexOf(unusedBits[last]) ^ 1];
        // Qt's lenient decoder reads the altered text as the same bytes, so only the service's
        // strict check can reject it.
        QCOMPARE(QByteArray::fromBase64(unusedBits.toLatin1()), QByteArray::fromBase64(payload.toLatin1()));
        QTest::newRow("unused bits set") << unusedBits;
    }
    void payloadOutOfFormComesBackUnchanged()
    {
        QFETCH(QString, broken);
        initWith(keyBytes('k'));
        QCOMPARE(CryptoService::instance().decrypt(broken), broken);
    }

    // The base64 rows decode to 15 bytes (shorter than an IV), to 16 (an IV with no ciphertext)
    // and to 20 (an IV and 4 bytes, not a whole block).
    void foreignTextsComeBackUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("a sentence") << "Привет, как дела?";
        QTest::newRow("base64 of 15 bytes") << QString::fromLatin1(QByteArray(15, 'x').toBase64());
        QTest::newRow("base64 of exactly 16 bytes") << QString::fromLatin1(QByteArray(16, 'x').toBase64());
        QTest::newRow("base64 of 20 bytes (no whole block)") << QString::fromLatin1(QByteArray(20, 'x').toBase64());
        QTest::newRow("24 latin letters") << "abcdefghijklmnopqrstuvwx";
        QTest::newRow("bad padding") << "QUJD=REVG";
        QTest::newRow("three padding characters") << "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo===";
    }
    void foreignTextsComeBackUnchanged()
    {
        QFETCH(QString, text);
        initWith(keyBytes('k'));
        QCOMPARE(CryptoService::instance().decrypt(text), text);
    }

    // Encryption must not treat its input as a payload: the letters come back exactly as plain
    // text.
    void plainTextThatLooksLikePayloadSurvivesTheSecondPass()
    {
        initWith(keyBytes('k'));
        auto& c = CryptoService::instance();
        // 24 letters: valid base64 that decodes to 18 bytes, so it "looks like" a payload.
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwx");
        QCOMPARE(c.decrypt(c.encrypt(letters)), letters);
    }

    // A call to decrypt() opens a second layer when the first one again yields a payload.
    void doubleEncryptionOpensToTheInnerText()
    {
        initWith(keyBytes('k'));
        auto& c = CryptoService::instance();
        const QString inner = QStringLiteral("секрет");
        QCOMPARE(c.decrypt(c.encrypt(c.encrypt(inner))), inner);
        // Never a third pass: three layers open to the once-encrypted text.
        const QString once = c.decrypt(c.encrypt(c.encrypt(c.encrypt(inner))));
        // Four layers lose only two layers per call, so the result is still a payload, and the
        // next call opens the remaining two.
        QVERIFY(once != inner);
        QCOMPARE(c.decrypt(once), inner);
    }

    void payloadOfAnotherKey()
    {
        // 64 payloads under key 'a', then opened under key 'b'.
        initWith(keyBytes('a'));
        QStringList payloads;
        for (int i = 0; i < 64; ++i)
            payloads << CryptoService::instance().encrypt(QStringLiteral("сообщение"));
        initWith(keyBytes('b'));
        const QString own = CryptoService::instance().encrypt(QStringLiteral("своё"));
        int unchanged = 0;
        for (const QString& p : payloads) {
            const QString out = CryptoService::instance().decrypt(p);
            // A failed opening leaves nothing behind for the next text.
            QCOMPARE(CryptoService::instance().decrypt(own), QStringLiteral("своё"));
            // A wrong key never yields the original text.
            QVERIFY(out != QStringLiteral("сообщение"));
            // Either the padding fails (the payload comes back) or garbage decodes with U+FFFD.
            if (out == p)
                ++unchanged;
            else
                QVERIFY(!out.isEmpty());
        }
        // The last block under a wrong key passes the PKCS#7 check only by chance, so among 64
        // payloads at least one is expected to come back unchanged.
        QVERIFY(unchanged > 0);
    }

    void badKeys_data()
    {
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("message");
        QTest::newRow("31 bytes") << QString::fromLatin1(keyBytes('k', 31).toBase64())
                                  << "Ошибка инициализации криптографии: Exception: Размер ключа должен быть ровно 32 байта, получено 31";
        QTest::newRow("33 bytes") << QString::fromLatin1(keyBytes('k', 33).toBase64())
                                  << "Ошибка инициализации криптографии: Exception: Размер ключа должен быть ровно 32 байта, получено 33";
        QTest::newRow("not base64") << "это не ключ" << "";
        QTest::newRow("missing") << "" << "";
    }
    void badKeys()
    {
        QFETCH(QString, keyText);
        QFETCH(QString, message);
        useKey(keyText);
        auto& c = CryptoService::instance();
        bool threw = false;
        try {
            // init() returns a task; co_awaitless takes its result so that the error is thrown
            // here, inside the try.
            auto t = c.init();
            co_awaitless(t);
        } catch (const Error& e) {
            threw = true;
            QVERIFY(e.message().startsWith(QStringLiteral("Ошибка инициализации криптографии: Exception: ")));
            if (!message.isEmpty())
                QCOMPARE(e.message(), message);
        }
        // If the task was not ready, co_awaitless returns without throwing, and this check fails.
        QVERIFY(threw);
        // A failed init leaves the service uninitialised, so encrypt then throws instead of using
        // a partial key.
        QVERIFY(!c.initialized());
        QVERIFY_THROWS_EXCEPTION(Error, (void)c.encrypt(QStringLiteral("a")));
        // A later init with a good key succeeds.
        initWith(keyBytes('k'));
        QVERIFY(c.initialized());
    }

private:
    // init() finishes without suspending; take its result (rethrows its error).
    static void co_awaitless(Task<void>& t)
    {
        // A pending task would mean init() suspended; QVERIFY then records the failure and returns
        // from this helper only.
        QVERIFY(t.isReady());
        t.await_resume();
    }
};

// Qt Test runs the slots in the order they are declared, without a GUI; since the service is one
// shared instance, each test resets it or sets its own key before use.
QTEST_GUILESS_MAIN(CryptoServiceTest)
#include "crypto_service_test.moc"
