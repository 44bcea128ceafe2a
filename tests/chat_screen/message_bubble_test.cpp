// The message bubble's own rules: which kind draws a message, the menu per message, links in
// a text, the time, duration and size texts, file icons, cuts and initials, and the width
// limit beside the chat list. The icons and fonts kept for painting follow what is asked for:
// a new colour, a new application font.

#include "widgets/message_bubble/bubble_footer.h"
#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_painting.h"
#include "widgets/message_bubble/file_bubble_content.h"
#include "widgets/message_bubble/message_bubble.h"
#include "widgets/message_bubble/text_bubble_content.h"
#include "widgets/message_bubble/voice_bubble_content.h"

#include "nelvik/core/clock.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <algorithm>

using namespace nelvik;
using namespace nelvik::app;

namespace {

// Builds a text message with fixed ids, sent at 07:03. Each test changes only the fields it is
// about.
Message message(const QString& id = QStringLiteral("m1"))
{
    Message m;
    m.id = id;
    m.roomId = QStringLiteral("r");
    m.profileId = QStringLiteral("u");
    m.content = QStringLiteral("привет");
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(7, 3)));
    return m;
}

// Writes each call down as "name:arguments".
class RecordingActions final : public MessageBubbleActions {
public:
    // Every callback appends one entry here, so a test joins the list to see which actions ran, in
    // what order and with what.
    QStringList calls;
    void onPlayVoice(const QString& url) override { calls << "voice:" + url; }
    void onCopy(const Message& m) override { calls << "copy:" + m.id; }
    void onEdit(const Message& m) override { calls << "edit:" + m.id; }
    void onReply(const Message& m) override { calls << "reply:" + m.id; }
    void onForward(const Message& m) override { calls << "forward:" + m.id; }
    Task<void> onPin(const Message& m) override
    {
        calls << "pin:" + m.id;
        co_return;
    }
    void onDelete(const Message& m) override { calls << "delete:" + m.id; }
    void onImageTap(const QString& url, const std::optional<QString>& caption) override
    {
        calls << "image:" + url + "/" + caption.value_or("-");
    }
    void onLinkTap(const QString& url) override { calls << "link:" + url; }
    // The URL and size are ignored and only the file name is recorded. A tap is told apart by its
    // prefix and the name.
    void onDownloadFile(const QString&, const QString& name, std::optional<qint64>) override { calls << "download:" + name; }
    void onOpenPdf(const QString&, const QString& name, std::optional<qint64>) override { calls << "pdf:" + name; }
    void onReplyTap(const std::optional<QString>& id, const std::optional<QString>& text,
                    const std::optional<QString>& author) override
    {
        // Missing parts of the quote are recorded as a dash.
        calls << QStringLiteral("quote:%1/%2/%3").arg(id.value_or("-"), text.value_or("-"), author.value_or("-"));
    }
    void onShowProfile(const User& u) override { calls << "profile:" + u.id; }
};

// Joins the entry labels with '|' in menu order, so the expected strings check order as well as
// presence.
QString menuText(const QList<MessageMenuEntry>& entries)
{
    QStringList labels;
    for (const auto& e : entries)
        labels << e.label;
    return labels.join(QLatin1Char('|'));
}

} // namespace

class MessageBubbleTest : public QObject {
    Q_OBJECT
private slots:
    void kindOrder_data();
    void kindOrder();
    void menuEntries_data();
    void menuEntries();
    void richText_data();
    void richText();
    void formatTime_data();
    void formatTime();
    void formatDuration_data();
    void formatDuration();
    void formatFileSize_data();
    void formatFileSize();
    void fileIcons_data();
    void fileIcons();
    void cutsKeepSurrogatePairs_data();
    void cutsKeepSurrogatePairs();
    void initials_data();
    void initials();
    void widthStaysInsideThePane_data();
    void widthStaysInsideThePane();
    void fileCardTapOpensPdfOrDownloads_data();
    void fileCardTapOpensPdfOrDownloads();
    void layoutHitsQuoteLinkAndAvatar();
    void menuAndTapsReachTheirAction_data();
    void menuAndTapsReachTheirAction();
    void voiceBubbleShowsPauseWhileItsMessagePlays();
    void iconsTakeTheColourAskedFor();
    void fontsFollowTheApplicationFont();
    void keptCornersFillAsThePathDoes_data();
    void keptCornersFillAsThePathDoes();
    void keptAvatarFollowsItsSenderAndColours();
};

// The rows fix a precedence. The file flag wins over both deleted and voice. Deleted wins over
// text, photo and voice. The sticker row sets the image flag as well as the sticker flag.
void MessageBubbleTest::kindOrder_data()
{
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("voice");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("sticker");
    QTest::addColumn<int>("kind");
    using K = MessageBubble::Kind;
    QTest::newRow("text") << false << false << false << false << false << int(K::Text);
    QTest::newRow("photo") << false << false << false << true << false << int(K::Photo);
    QTest::newRow("sticker") << false << false << false << true << true << int(K::Sticker);
    QTest::newRow("deleted text") << false << false << true << false << false << int(K::Deleted);
    QTest::newRow("deleted photo") << false << false << true << true << false << int(K::Deleted);
    QTest::newRow("voice") << false << true << false << false << false << int(K::Voice);
    QTest::newRow("deleted voice") << false << true << true << false << false << int(K::Deleted);
    QTest::newRow("deleted file stays a card") << true << false << true << false << false << int(K::File);
    QTest::newRow("file before voice") << true << true << false << false << false << int(K::File);
}

void MessageBubbleTest::kindOrder()
{
    Message m = message();
    QFETCH(bool, file);
    QFETCH(bool, voice);
    QFETCH(bool, deleted);
    QFETCH(bool, image);
    QFETCH(bool, sticker);
    m.isFile = file;
    m.isVoice = voice;
    m.isDeleted = deleted;
    m.isImage = image;
    m.isSticker = sticker;
    // QTEST compares the computed kind, cast to int, with the row's kind column.
    QTEST(int(MessageBubble::kindOf(m)), "kind");
}

void MessageBubbleTest::menuEntries_data()
{
    QTest::addColumn<bool>("mine");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("labels");
    // all has six entries. noEdit drops the edit entry. others drops both edit and delete, as the
    // two rows for someone else's message expect.
    const QString all = QStringLiteral("Копировать|Изменить|Ответить|Переслать|Закрепить|Удалить");
    const QString noEdit = QStringLiteral("Копировать|Ответить|Переслать|Закрепить|Удалить");
    const QString others = QStringLiteral("Копировать|Ответить|Переслать|Закрепить");
    QTest::newRow("own text") << true << "text" << all;
    QTest::newRow("own pinned text still offers pin") << true << "pinned" << all;
    QTest::newRow("own sticker") << true << "sticker" << noEdit;
    QTest::newRow("own deleted text") << true << "deleted" << noEdit;
    QTest::newRow("own photo with caption") << true << "captioned" << all;
    // Edit appears only for own text and own photos whose caption is not blank. A caption of two
    // spaces counts as blank. A pinned message still shows the same pin entry.
    QTest::newRow("own photo blank caption") << true << "blankcaption" << noEdit;
    QTest::newRow("own voice") << true << "voice" << noEdit;
    QTest::newRow("own file") << true << "file" << noEdit;
    QTest::newRow("someone's text") << false << "text" << others;
    QTest::newRow("someone's voice") << false << "voice" << others;
}

void MessageBubbleTest::menuEntries()
{
    QFETCH(bool, mine);
    QFETCH(QString, kind);
    Message m = message();
    // Ownership is given twice: on the message, and as the second argument to menuEntriesFor.
    m.isMine = mine;
    if (kind == QLatin1String("pinned"))
        m.isPinned = true;
    if (kind == QLatin1String("sticker"))
        m.isImage = m.isSticker = true;
    if (kind == QLatin1String("deleted"))
        m.isDeleted = true;
    if (kind == QLatin1String("captioned") || kind == QLatin1String("blankcaption")) {
        m.isImage = true;
        m.imageCaption = kind == QLatin1String("captioned") ? QStringLiteral("море") : QStringLiteral("  ");
    }
    if (kind == QLatin1String("voice"))
        m.isVoice = true;
    if (kind == QLatin1String("file"))
        m.isFile = true;
    QTEST(menuText(MessageBubble::menuEntriesFor(m, mine)), "labels");
}

void MessageBubbleTest::richText_data()
{
    QTest::addColumn<QString>("text");
    // Segments as "text" for plain and "[shown->target]" for links.
    QTest::addColumn<QString>("segments");
    QTest::newRow("plain") << "просто текст" << "просто текст";
    QTest::newRow("https kept") << "см https://a.ru/x?y=1 тут" << "см |[https://a.ru/x?y=1->https://a.ru/x?y=1]| тут";
    QTest::newRow("punctuation taken along") << "go http://x.io, now" << "go |[http://x.io,->http://x.io,]| now";
    QTest::newRow("WWW in capitals") << "WWW.Site.COM!" << "[WWW.Site.COM!->https://WWW.Site.COM!]";
    QTest::newRow("non-Latin name stays text") << "отчёт.pdf готов" << "отчёт.pdf готов";
    QTest::newRow("plain name with extension") << "see report.pdf" << "see |[report.pdf->https://report.pdf]";
    QTest::newRow("single letter after dot") << "a.b c" << "a.b c";
    QTest::newRow("uppercase scheme gets a prefix") << "HTTPS://A.RU" << "[HTTPS://A.RU->https://HTTPS://A.RU]";
    QTest::newRow("no-break space ends a link") << QString::fromUtf8("a.ru\u00a0дальше")
                                               << QString::fromUtf8("[a.ru->https://a.ru]|\u00a0дальше");
    QTest::newRow("two links") << "x.com y.org" << "[x.com->https://x.com]| |[y.org->https://y.org]";
}

void MessageBubbleTest::richText()
{
    QFETCH(QString, text);
    QStringList parts;
    // A segment without a link target is written as its bare text. Joining with '|' shows where
    // one segment ends and the next begins.
    for (const auto& s : TextBubbleContent::_buildRichText(text))
        parts << (s.linkTarget ? QStringLiteral("[%1->%2]").arg(s.text, *s.linkTarget) : s.text);
    QTEST(parts.join(QLatin1Char('|')), "segments");
}

// Hours and minutes are each zero-padded to two digits on a 24-hour clock, so midnight shows as
// 00:00.
void MessageBubbleTest::formatTime_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("morning") << QTime(7, 3) << "07:03";
    QTest::newRow("late") << QTime(23, 59) << "23:59";
    QTest::newRow("midnight") << QTime(0, 0) << "00:00";
}

void MessageBubbleTest::formatTime()
{
    QFETCH(QTime, time);
    Message m = message();
    // Only the time of day differs between rows; the date is fixed.
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 15), time));
    QTEST(BubbleFooter::_formatTime(m), "text");
}

// Minutes are not folded into hours: 6000 s is 100 minutes and shows as 100:00. 75 s is 1 minute
// 15, shown as 01:15.
void MessageBubbleTest::formatDuration_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00:00";
    QTest::newRow("59 s") << 59 << "00:59";
    QTest::newRow("60 s") << 60 << "01:00";
    QTest::newRow("75 s") << 75 << "01:15";
    QTest::newRow("100 min") << 6000 << "100:00";
}

void MessageBubbleTest::formatDuration()
{
    QFETCH(int, seconds);
    QTEST(VoiceBubbleContent::_formatDuration(seconds), "text");
}

// Below 1024 bytes, the count is shown whole with B. From 1024 up, the size is divided by 1024 per
// unit step and shown with one decimal. For example, 1280 / 1024 = 1.25 shows as 1.3. 1048575 /
// 1024 = 1023.999 stays in KB and shows as 1024.0 KB. 5905580032 / 1073741824 = 5.5 GB.
void MessageBubbleTest::formatFileSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("1280 rounds half up") << qint64(1280) << "1.3 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    QTest::newRow("1073741824") << qint64(1073741824) << "1.0 GB";
    QTest::newRow("5.5 GB") << qint64(5905580032) << "5.5 GB";
}

void MessageBubbleTest::formatFileSize()
{
    QFETCH(qint64, bytes);
    QTEST(FileBubbleContent::_formatFileSize(bytes), "text");
}

// The extension is the text after the last dot, compared regardless of case, so tar.7z is judged
// by 7z. A name with no dot is taken whole, so the bare name pdf is a PDF. A word without a dot
// and a trailing dot both get the default icon and colour.
void MessageBubbleTest::fileIcons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QRgb>("color");
    QTest::newRow("pdf capitals") << "ОТЧЁТ.PDF" << "📄" << QRgb(0xFFF44336);
    QTest::newRow("just pdf") << "pdf" << "📄" << QRgb(0xFFF44336);
    QTest::newRow("docx") << "a.docx" << "📝" << QRgb(0xFF2196F3);
    QTest::newRow("xls") << "a.xls" << "📊" << QRgb(0xFF4CAF50);
    QTest::newRow("pptx") << "a.pptx" << "📑" << QRgb(0xFFFF9800);
    QTest::newRow("tar.7z judged by last") << "a.tar.7z" << "📦" << QRgb(0xFF9C27B0);
    QTest::newRow("txt") << "a.txt" << "📃" << QRgb(0xFF9E9E9E);
    QTest::newRow("csv") << "a.csv" << "📋" << QRgb(0xFF00BCD4);
    QTest::newRow("trailing dot") << "a." << "📎" << QRgb(0xFF9E9E9E);
    QTest::newRow("fallback name") << "Файл" << "📎" << QRgb(0xFF9E9E9E);
    QTest::newRow("unknown") << "a.mp4" << "📎" << QRgb(0xFF9E9E9E);
}

void MessageBubbleTest::fileIcons()
{
    QFETCH(QString, name);
    QTEST(FileBubbleContent::_getFileIcon(name), "emoji");
    // The colour is compared as a full ARGB value, so alpha must match too.
    QTEST(FileBubbleContent::_getFileColor(name).rgba(), "color");
}

// Limits count UTF-16 units. Text of exactly 70 units stays as it is, while 71 units are cut to 70
// plus dots. With 69 a's, the emoji takes units 70 and 71, so a cut at 70 would split it; the
// whole emoji is dropped and 69 a's remain before the dots. With 68 a's, the emoji fills units 69
// and 70 and is kept.
void MessageBubbleTest::cutsKeepSurrogatePairs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("cut");
    const QString seventy(70, QLatin1Char('a'));
    QTest::newRow("exactly 70 stays") << seventy << 70 << seventy;
    QTest::newRow("71 cut") << seventy + "b" << 70 << seventy + "...";
    // 69 units, then an emoji (two units) across the limit.
    const QString sixtyNine(69, QLatin1Char('a'));
    QTest::newRow("pair not split") << sixtyNine + QString::fromUtf8("😀x") << 70 << sixtyNine + "...";
    QTest::newRow("pair before the limit kept") << QString(68, QLatin1Char('a')) + QString::fromUtf8("😀xy") << 70
                                                << QString(68, QLatin1Char('a')) + QString::fromUtf8("😀...");
}

void MessageBubbleTest::cutsKeepSurrogatePairs()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QTEST(MessageBubble::cutWithEllipsis(text, limit), "cut");
}

// The first character is upper-cased, and an empty name gives a question mark. A leading emoji is
// kept whole, both halves of its surrogate pair.
void MessageBubbleTest::initials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");
    QTest::newRow("cyrillic") << "анна" << "А";
    QTest::newRow("empty") << "" << "?";
    QTest::newRow("emoji whole") << QString::fromUtf8("😀 Бот") << QString::fromUtf8("😀");
}

void MessageBubbleTest::initials()
{
    QFETCH(QString, name);
    QTEST(MessageBubble::initialOf(name), "initial");
}

// The expected maxima agree with the smaller of a share of the window width and the row width less
// 60. That gives 0.65 × 1280 = 832 for text, 0.6 × 1280 = 768 for voice, and 960 − 60 = 900 for a
// sticker. In the narrow window, 380 − 60 = 320 for both kinds.
void MessageBubbleTest::widthStaysInsideThePane_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rowWidth");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("max");
    using K = MessageBubble::Kind;
    // At the default window the pane (960 = 1280 - 320) leaves more than the share.
    QTest::newRow("text default window") << int(K::Text) << 960 << 1280 << 832;
    QTest::newRow("sticker default window") << int(K::Sticker) << 960 << 1280 << 900;
    QTest::newRow("voice default window") << int(K::Voice) << 960 << 1280 << 768;
    // A narrow window: the pane beside the chat list is the limit.
    QTest::newRow("text narrow window") << int(K::Text) << 380 << 700 << 320;
    QTest::newRow("sticker narrow window") << int(K::Sticker) << 380 << 700 << 320;
}

void MessageBubbleTest::widthStaysInsideThePane()
{
    QFETCH(int, kind);
    QFETCH(int, rowWidth);
    QFETCH(int, windowWidth);
    QTEST(MessageBubble::maxBubbleWidth(MessageBubble::Kind(kind), rowWidth, windowWidth), "max");
    // And a long text really stays inside.
    Message m = message();
    // A 400-character run of one letter has no place to break, which puts the width limit under
    // the most strain.
    m.content = QString(400, QLatin1Char('w'));
    MessageBubble bubble(m, User{QStringLiteral("u"), QStringLiteral("Аня")}, false, false, {}, false, true);
    // heightFor lays the bubble out for the row and window widths; only after that does bubbleRect
    // hold the placed box.
    bubble.heightFor(rowWidth, windowWidth, {});
    // The right edge is checked against the row width itself, so the box must end inside the row.
    QVERIFY(bubble.bubbleRect().right() < rowWidth);
}

// The extension decides the action. pdf in any case, or the bare name pdf, opens the viewer;
// anything else downloads. With no file URL, the tap does nothing.
void MessageBubbleTest::fileCardTapOpensPdfOrDownloads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hasUrl");
    QTest::addColumn<QString>("called");
    QTest::newRow("PDF in capitals") << "A.PDF" << true << "pdf:A.PDF";
    QTest::newRow("bare pdf") << "pdf" << true << "pdf:pdf";
    QTest::newRow("zip downloads") << "a.zip" << true << "download:a.zip";
    QTest::newRow("no url, no action") << "a.pdf" << false << "";
}

void MessageBubbleTest::fileCardTapOpensPdfOrDownloads()
{
    QFETCH(QString, name);
    QFETCH(bool, hasUrl);
    auto actions = std::make_shared<RecordingActions>();
    Message m = message();
    m.isFile = true;
    m.fileName = name;
    if (hasUrl)
        m.fileUrl = QStringLiteral("http://127.0.0.1/f");
    MessageBubble bubble(m, std::nullopt, true, false, actions, false, true);
    // The tap is simulated by activating a file-card hit directly, with no layout or position
    // involved.
    bubble.activate({MessageBubble::Hit::Target::FileCard, {}});
    QTEST(actions->calls.join(QLatin1Char('|')), "called");
}

void MessageBubbleTest::layoutHitsQuoteLinkAndAvatar()
{
    // A reply with a link, by someone else with an avatar: the hit test finds each part.
    Message m = message();
    m.content = QStringLiteral("https://example.org");
    m.replyToId = QStringLiteral("old");
    m.replyToContent = QStringLiteral("исходное");
    m.replyToSender = QStringLiteral("Боб");
    auto actions = std::make_shared<RecordingActions>();
    MessageBubble bubble(m, User{QStringLiteral("u"), QStringLiteral("Аня")}, false, true, actions, false, true);
    // Laid out for a 900 px row in a 1280 px window. The scan below covers that row width.
    const int height = bubble.heightFor(900, 1280, {});
    QVERIFY(height > 36);
    const QRect box = bubble.bubbleRect();
    // Scan the bubble for each target.
    QSet<int> found;
    // The row is scanned on a grid of 3 px across and 2 px down. The first point found for each
    // target kind is activated once.
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < 900; x += 3) {
            const auto hit = bubble.hitTest(QPoint(x, y));
            if (!found.contains(int(hit.target))) {
                found.insert(int(hit.target));
                bubble.activate(hit);
            }
        }
    using T = MessageBubble::Hit::Target;
    QVERIFY(found.contains(int(T::Avatar)));
    QVERIFY(found.contains(int(T::Quote)));
    QVERIFY(found.contains(int(T::Link)));
    // Someone else's message with an avatar is pushed past both the row margin and the avatar
    // column.
    QVERIFY(box.left() >= MessageBubble::kRowMargin + MessageBubble::kAvatarColumn);
    const QStringList& calls = actions->calls;
    // Exactly three calls, the three expected ones. Any other target the scan met, such as the row
    // itself, started no action.
    QCOMPARE(calls.size(), 3);
    QVERIFY(calls.contains("link:https://example.org"));
    QVERIFY(calls.contains("quote:old/исходное/Боб"));
    QVERIFY(calls.contains("profile:u"));
}

void MessageBubbleTest::menuAndTapsReachTheirAction_data()
{
    using A = MessageMenuEntry::Action;
    using T = MessageBubble::Hit::Target;
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("menu"); // -1: a tap on `target` instead
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("called");
    // When a menu action is given, the target column is unused and left at 0.
    QTest::newRow("copy") << "text" << int(A::Copy) << 0 << "copy:m1";
    QTest::newRow("edit") << "text" << int(A::Edit) << 0 << "edit:m1";
    QTest::newRow("reply") << "text" << int(A::Reply) << 0 << "reply:m1";
    QTest::newRow("forward") << "text" << int(A::Forward) << 0 << "forward:m1";
    QTest::newRow("pin") << "text" << int(A::Pin) << 0 << "pin:m1";
    QTest::newRow("delete") << "text" << int(A::Delete) << 0 << "delete:m1";
    // A photo tap passes the message content as the image URL, with the caption alongside.
    QTest::newRow("photo tap") << "photo" << -1 << int(T::Image) << "image:/p.png/море";
    QTest::newRow("voice tap") << "voice" << -1 << int(T::Voice) << "voice:http://127.0.0.1/v.m4a";
    // The silent kind is a voice message without a voiceUrl, so tapping its play target does
    // nothing.
    QTest::newRow("voice without url ignores taps") << "silent" << -1 << int(T::Voice) << "";
    QTest::newRow("row tap does nothing") << "text" << -1 << int(T::Row) << "";
}

void MessageBubbleTest::menuAndTapsReachTheirAction()
{
    QFETCH(QString, kind);
    QFETCH(int, menu);
    QFETCH(int, target);
    Message m = message();
    m.isMine = true;
    if (kind == QLatin1String("photo")) {
        m.isImage = true;
        m.content = QStringLiteral("/p.png");
        m.imageCaption = QStringLiteral("море");
    }
    if (kind == QLatin1String("voice") || kind == QLatin1String("silent"))
        m.isVoice = true;
    if (kind == QLatin1String("voice"))
        m.voiceUrl = QStringLiteral("http://127.0.0.1/v.m4a");
    auto actions = std::make_shared<RecordingActions>();
    MessageBubble bubble(m, std::nullopt, true, false, actions, false, true);
    // choose runs a menu action as if picked from the bubble's menu. Otherwise, activate simulates
    // a tap on the given target.
    if (menu >= 0)
        bubble.choose(MessageMenuEntry::Action(menu));
    else
        bubble.activate({MessageBubble::Hit::Target(target), {}});
    QTEST(actions->calls.join(QLatin1Char('|')), "called");
}

// The voice bubble's sign follows the voice bar: pause while its own message plays there.
void MessageBubbleTest::voiceBubbleShowsPauseWhileItsMessagePlays()
{
    Message m = message();
    m.isVoice = true;
    m.voiceUrl = QStringLiteral("http://127.0.0.1/storage/v1/object/public/voice_messages/r1/v.m4a");
    // No sender and no actions: only painting is checked here.
    MessageBubble bubble(m, std::nullopt, true, false, {}, false, true);
    const int height = bubble.heightFor(600, 1280, {});
    // Draws the bubble on a black image with the current palette. Only the voice URL marked as
    // playing changes between draws.
    auto draw = [&](const QUrl& playing) {
        BubblePalette palette = BubblePalette::current();
        palette.playingVoiceUrl = playing;
        QImage image(600, height, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        bubble.paint(painter, QPoint(0, 0), palette);
        painter.end();
        return image;
    };
    const QImage idle = draw(QUrl());
    // QImage equality compares pixels. Another message playing must leave the picture exactly as
    // when nothing plays, while the bubble's own URL must change it.
    QCOMPARE(draw(QUrl(QStringLiteral("http://127.0.0.1/other.m4a"))), idle);
    QVERIFY(draw(QUrl(*m.voiceUrl)) != idle);
}

void MessageBubbleTest::iconsTakeTheColourAskedFor()
{
    // A theme change asks for the same shapes in other colours, and back again.
    for (const QColor colour : {QColor(0xF4, 0x43, 0x36), QColor(0x21, 0x96, 0xF3), QColor(0xF4, 0x43, 0x36)}) {
        // The first colour comes back after a different one, so asking again must yield that
        // colour, not the one asked for last. Each colour is asked for at two sizes.
        for (const int size : {18, 24}) {
            const QImage picture = BubbleIcons::icon(BubbleIcons::Shape::Play, colour, size).pixmap(size).toImage();
            // The pixmap must come out at exactly the requested size. At the centre, only RGB is
            // compared, since rgb() drops alpha.
            QCOMPARE(picture.size(), QSize(size, size));
            // The middle of the triangle is filled.
            QCOMPARE(picture.pixelColor(size / 2, size / 2).rgb(), colour.rgb());
        }
    }
}

void MessageBubbleTest::fontsFollowTheApplicationFont()
{
    const QFont before = QGuiApplication::font();
    // By default, the bubble fonts take the application font's family.
    QCOMPARE(bubble_painting::fontOf(13).family(), before.family());
    // Kept from before the change: what is asked for afterwards must not be these.
    bubble_painting::advanceOf(QStringLiteral("12:34"), bubble_painting::fontOf(13, QFont::DemiBold));
    const QStringList families = QFontDatabase::families();
    // Any installed family other than the current one will do. With only one family, the test is
    // skipped.
    const auto other = std::find_if(families.cbegin(), families.cend(), [&](const QString& f) { return f != before.family(); });
    if (other == families.cend())
        QSKIP("one font family only");
    QFont changed = before;
    changed.setFamily(*other);
    QGuiApplication::setFont(changed);
    const QFont font = bubble_painting::fontOf(13, QFont::DemiBold);
    const int advance = bubble_painting::advanceOf(QStringLiteral("12:34"), font);
    // The application font is put back before the comparisons. A failing QCOMPARE returns at once
    // and would otherwise leave the changed font set for later tests.
    QGuiApplication::setFont(before);
    QCOMPARE(font.family(), *other);
    // fontOf takes its size in pixels.
    QCOMPARE(font.pixelSize(), 13);
    // The width must equal a fresh measurement with the new font.
    QCOMPARE(advance, QFontMetrics(font).horizontalAdvance(QStringLiteral("12:34")));
    // After the restore, the next request follows the application font back to its old family.
    QCOMPARE(bubble_painting::fontOf(13, QFont::DemiBold).family(), before.family());
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    // Both pictures are assumed to share a size; the loop walks a's pixels. The result is the
    // largest gap in red, green, blue or alpha, and 0 for identical pictures.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// The whole column is what mapsWholePixels is expected to report. Shifts by whole pixels at ratios
// 1 and 2 count as whole; a shift by part of a pixel or a ratio of 1.5 does not.
void MessageBubbleTest::keptCornersFillAsThePathDoes_data()
{
    QTest::addColumn<bool>("mine");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QRect>("bubble");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QPointF>("shift");
    QTest::addColumn<bool>("whole"); // whether the painter maps whole pixels, so corners are copied
    // Two bubble colours: one opaque, and one white at alpha 40 of 255, so blending over the page
    // ground is covered too.
    const QColor opaque(0x2B, 0x52, 0x78);
    const QColor seeThrough(255, 255, 255, 40);
    const QRect wide(7, 5, 211, 63);
    QTest::newRow("theirs") << false << opaque << wide << 1.0 << QPointF() << true;
    QTest::newRow("mine") << true << opaque << wide << 1.0 << QPointF() << true;
    QTest::newRow("see-through ground") << false << seeThrough << wide << 1.0 << QPointF() << true;
    QTest::newRow("smallest bubble") << true << opaque << QRect(3, 2, 32, 32) << 1.0 << QPointF() << true;
    QTest::newRow("moved by whole pixels") << false << opaque << wide << 1.0 << QPointF(13, 201) << true;
    QTest::newRow("twice the pixels") << true << seeThrough << wide << 2.0 << QPointF(3, 4) << true;
    // No picture can stand in for these: the shape is filled as a path.
    QTest::newRow("too small for corners") << false << opaque << QRect(1, 1, 30, 24) << 1.0 << QPointF() << true;
    QTest::newRow("part of a pixel") << true << opaque << wide << 1.0 << QPointF(0.5, 0.25) << false;
    QTest::newRow("one and a half pixels") << false << opaque << wide << 1.5 << QPointF() << false;
}

// A bubble's ground from the corners kept for its colour is what filling its shape paints:
// over a page ground, at any place, for each side and at a higher pixel ratio.
void MessageBubbleTest::keptCornersFillAsThePathDoes()
{
    QFETCH(bool, mine);
    QFETCH(QColor, colour);
    QFETCH(QRect, bubble);
    QFETCH(double, ratio);
    QFETCH(QPointF, shift);
    QFETCH(bool, whole);
    // Draws onto a 240 × 300 picture in logical units, with device pixels scaled by the ratio,
    // over the page ground. The bubble is drawn either from the kept corners or as a plain path
    // fill.
    const auto draw = [&](bool kept) {
        const QSize size(240, 300);
        QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(QColor(0x17, 0x21, 0x2B));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(shift);
        // QCOMPARE ends in a bare return on failure, which a lambda returning a QImage cannot
        // hold, so the check runs in its own void lambda. A mismatch is recorded and drawing goes
        // on.
        [&] { QCOMPARE(bubble_painting::mapsWholePixels(painter), whole); }();
        if (kept)
            bubble_painting::fillBubble(painter, bubble, mine, colour);
        else
            painter.fillPath(bubble_painting::bubblePath(bubble, mine), colour);
        painter.end();
        return image;
    };
    // Twice: the first fill makes the corners, the second takes them as they were kept. At twice
    // the pixels a few edge pixels of the small corner round one or two steps apart.
    const QImage path = draw(false);
    for (int pass = 0; pass < 2; ++pass)
        QVERIFY2(largestDifference(draw(true), path) <= 2, qPrintable(QStringLiteral("pass %1").arg(pass)));
}

// Avatars are drawn once and copied after: each sender keeps its own letter, and a change of
// theme colours draws them anew.
void MessageBubbleTest::keptAvatarFollowsItsSenderAndColours()
{
    // Paints one bubble of someone else's message for the given sender name and palette, then
    // crops out just the avatar's square.
    const auto paint = [](const QString& name, const BubblePalette& palette) {
        User sender;
        sender.id = QStringLiteral("u");
        sender.name = name;
        MessageBubble bubble(message(), sender, false, true, {}, false, true);
        const int height = bubble.heightFor(600, 1280, palette);
        QImage image(600, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        bubble.paint(painter, QPoint(0, 0), palette);
        painter.end();
        // The avatar's box: the row's bottom-left corner.
        return image.copy(QRect(MessageBubble::kRowMargin, height - 2 - MessageBubble::kAvatarSize,
                                MessageBubble::kAvatarSize, MessageBubble::kAvatarSize));
    };
    BubblePalette dark = BubblePalette::current();
    BubblePalette other = dark;
    // Only the two avatar colours differ from the current palette.
    other.avatarGround = QColor(0xE0, 0x40, 0x40);
    other.avatarInk = QColor(0x10, 0x10, 0x10);
    const QImage anna = paint(QStringLiteral("Анна"), dark);
    const QImage boris = paint(QStringLiteral("Борис"), dark);
    const QImage annaInOther = paint(QStringLiteral("Анна"), other);
    // Different names must not share a kept picture, and new colours must not reuse the old one.
    QVERIFY(anna != boris);
    QVERIFY(anna != annaInOther);
    // A point near the top middle of the square must be the new ground colour.
    QCOMPARE(annaInOther.pixelColor(MessageBubble::kAvatarSize / 2, 3).rgb(), other.avatarGround.rgb());
    // Painting the first name in the first colours again, after the other colours were used, gives
    // back the first picture exactly.
    QCOMPARE(paint(QStringLiteral("Анна"), dark), anna);
    // The letter is the sender's own: its ink lies on the ground somewhere inside the circle.
    const auto inkPixels = [](const QImage& avatar, const QColor& ground) {
        int count = 0;
        // An 8 px border is skipped, leaving out the circle's edge and the corners outside it.
        // More than 10 pixels that differ from the ground show that a letter was drawn inside.
        for (int y = 8; y < avatar.height() - 8; ++y)
            for (int x = 8; x < avatar.width() - 8; ++x)
                count += avatar.pixel(x, y) != ground.rgba();
        return count;
    };
    QVERIFY(inkPixels(anna, dark.avatarGround) > 10);
}

// QTEST_MAIN creates the application object before the tests run, which the font and painting
// tests rely on.
QTEST_MAIN(MessageBubbleTest)
#include "message_bubble_test.moc"
