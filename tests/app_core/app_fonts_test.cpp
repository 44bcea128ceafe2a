// The app's fonts: emoji, alone and in sequences, are drawn whole and in colour by the font
// every widget inherits, while plain text stays with the text font.

#include "toolkit/app_fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

using namespace nelvik::app;

namespace {

// Pixels whose channels differ widely: grey text has none, a colour emoji has many.
int colourPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
                ++count;
        }
    return count;
}

QImage drawn(const QString& text, const QFont& font)
{
    QImage image(160, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// The families of the glyphs that draw `text`, each once.
QStringList glyphFamilies(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        if (!families.contains(run.rawFont().familyName()))
            families << run.rawFont().familyName();
    return families;
}

} // namespace

class AppFontsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFontDatabase::hasFamily(QString::fromLatin1(AppFonts::kTextFamily))
            || !QFontDatabase::hasFamily(QString::fromLatin1(AppFonts::kEmojiFamily)))
            QSKIP("the text and colour emoji fonts of scripts/setup-debian.sh are not installed");
        AppFonts::install();
        // Installing twice changes nothing.
        const QStringList once = QApplication::font().families();
        AppFonts::install();
        QCOMPARE(QApplication::font().families(), once);
        QCOMPARE(once.first(), QString::fromLatin1(AppFonts::kTextFamily));
        QCOMPARE(once.at(1), QString::fromLatin1(AppFonts::kEmojiFamily));
    }

    void emojiAreWholeAndInColour_data()
    {
        QTest::addColumn<QString>("emoji");
        // Faces, hearts and hands are exactly what the common default font has in monochrome.
        QTest::newRow("face") << QStringLiteral("😀");
        QTest::newRow("face that the default font has too") << QStringLiteral("😂");
        QTest::newRow("frown with variation selector") << QStringLiteral("☹️");
        QTest::newRow("victory hand with variation selector") << QStringLiteral("✌️");
        QTest::newRow("heart with variation selector") << QStringLiteral("❤️");
        QTest::newRow("flag") << QStringLiteral("🇷🇺");
        QTest::newRow("skin tone") << QStringLiteral("👍🏽");
        QTest::newRow("family") << QStringLiteral("👩‍👩‍👧‍👦");
    }
    void emojiAreWholeAndInColour()
    {
        QFETCH(QString, emoji);
        // A widget's font: the application font at the size of a text.
        QFont font;
        font.setPixelSize(24);
        const QFontMetrics metrics(font);
        const int one = metrics.horizontalAdvance(QStringLiteral("😀"));
        // Whole: a sequence takes the place of one emoji, not of its parts side by side.
        QVERIFY2(metrics.horizontalAdvance(emoji) <= one + 1,
                 qPrintable(QStringLiteral("%1 px for one emoji of %2 px").arg(metrics.horizontalAdvance(emoji)).arg(one)));
        QVERIFY(glyphFamilies(emoji, font).contains(QString::fromLatin1(AppFonts::kEmojiFamily)));
        // The family glyphs are grey by design; everything else has colour.
        if (!emoji.contains(QChar(0x200D)))
            QVERIFY(colourPixels(drawn(emoji, font)) > 40);
    }

    void plainTextKeepsTheTextFont_data()
    {
        QTest::addColumn<QString>("text");
        // The emoji font has glyphs for these too, but only as parts of sequences.
        QTest::newRow("digits and signs") << QStringLiteral("# * 0123456789");
        QTest::newRow("Cyrillic and Latin") << QStringLiteral("Привет, world!");
        QTest::newRow("copyright") << QStringLiteral("© ®");
    }
    void plainTextKeepsTheTextFont()
    {
        QFETCH(QString, text);
        QFont font;
        font.setPixelSize(24);
        QCOMPARE(glyphFamilies(text, font), QStringList{QString::fromLatin1(AppFonts::kTextFamily)});
        QCOMPARE(colourPixels(drawn(text, font)), 0);
    }
};

QTEST_MAIN(AppFontsTest)
#include "app_fonts_test.moc"
