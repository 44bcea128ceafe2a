// Photos and files sent through the paper-clip menu against a dev server: what the server
// holds afterwards (the object's bytes, the row's kind, URL, name, size and caption), the
// optimistic file entry, upload and row-write faults, awkward input, and the menu's other
// tiles. One case drives the entries with answers held back, to show that a failed send
// takes away only its own entry.

#include "chat_harness.h"
#include "platform_services.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"
#include "screens/chat/compose/attachments.h"
#include "services/crypto_service.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

// Sends photos and files through a chat screen opened in the test harness against its dev server,
// then reads the results back from that server: the stored rows, the request log, and the objects
// fetched over plain HTTP. The namespace helpers fetch a URL synchronously, make image or noise
// bytes and temporary files, find open sheets and dialogs in the screen's overlay, tap a menu
// tile, and record the screen's toasts, while Gate holds a coroutine until the test opens it. Two
// cases build Attachments and MessageTimeline on their own with fake sources instead of the
// harness, so that uploads, session checks and reloads can be held back or counted. Each case
// makes its own harness or objects, and the case that installs a manual clock removes it before
// its verdict.
struct Download {
    // The status is 0 when the reply carries no HTTP status, because toInt on an empty attribute
    // gives 0.
    int status = 0;
    QByteArray body;
    QString contentType;
};

Download download(const QString& url)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
    // The event loop is spun until the reply finishes. The reply is a child of the local manager,
    // so it goes away with the manager at the latest.
    spinUntil([reply] { return reply->isFinished(); });
    Download d{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
               reply->header(QNetworkRequest::ContentTypeHeader).toString()};
    reply->deleteLater();
    return d;
}

QByteArray imageBytes(const char* format)
{
    QImage image(64, 48, QImage::Format_RGB32);
    // A single solid colour with nothing random, so calls with the same format give the same
    // bytes. sameMillisecondUploadsKeepBoth compares downloads against a fresh call.
    image.fill(QColor(0xFF3A7BD5));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

// Bytes of a given length that are no picture.
QByteArray noise(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xFF);
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // qFatal stops the whole test run when the file cannot be written in full.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
    return path;
}

QList<Message> pendingFiles(const MessageTimeline& timeline)
{
    QList<Message> out;
    for (const Message& m : timeline.messages())
        if (m.id.startsWith(QLatin1String("temp_file_")))
            out.append(m);
    return out;
}

BottomSheet* openSheet(QWidget* screen)
{
    for (BottomSheet* sheet : Overlay::of(screen)->entriesOf<BottomSheet>())
        if (!sheet->isDone())
            return sheet;
    return nullptr;
}

ModalDialog* openDialog(QWidget* screen, const char* contentName)
{
    for (ModalDialog* dialog : Overlay::of(screen)->entriesOf<ModalDialog>())
        if (!dialog->isDone() && dialog->content()->objectName() == QLatin1String(contentName))
            return dialog;
    return nullptr;
}

// Opens the menu with the paper-clip and taps the tile at `index` (0 photo ... 3 file).
bool tapTile(ChatScreen* screen, int index)
{
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("attachButton")), Qt::LeftButton);
    BottomSheet* sheet = openSheet(screen);
    if (!sheet)
        return false;
    auto* tile = sheet->findChild<QWidget*>(QStringLiteral("attachmentTile") + QString::number(index));
    if (!tile)
        return false;
    // The click lands at the tile's centre. Returning isDone lets callers assert that the tap
    // closed the menu.
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    return sheet->isDone();
}

QJsonArray rowsOf(ChatHarness& h, const QString& roomId)
{
    // Reads the room's rows straight from the dev server, oldest first.
    return h.server().selectRows(QStringLiteral("messages"),
                                 QUrlQuery{{"room_id", "eq." + roomId}, {"select", "*"}, {"order", "created_at.asc"}});
}

QStringList uploadsUpsert(ChatHarness& h, const QString& bucket)
{
    QStringList values;
    for (const auto& r : h.server().requestLog())
        if (r.method == QLatin1String("POST") && r.path.startsWith("/storage/v1/object/" + bucket + "/"))
            values.append(r.headers.value(QStringLiteral("x-upsert")).toString());
    return values;
}

// What the screen said, in order.
struct Toasts {
    explicit Toasts(ChatScreenState* state)
        : connection(QObject::connect(state, &ChatScreenState::toastShown, state,
                                      [this](ToastIcon, const QString& text) { texts.append(text); }))
    {
    }
    ~Toasts() { QObject::disconnect(connection); }
    QMetaObject::Connection connection;
    QStringList texts;
};

// An upload or a row write held until the test lets it go.
class Gate : public QObject {
    Q_OBJECT
public:
    // Code under test co_awaits wait(), so its upload, session check or reply stays pending until
    // the test calls open().
    Task<void> wait() { co_await nelvik::signal(this, &Gate::opened); }
    void open() { emit opened(); }
signals:
    void opened();
};

} // namespace

class AttachmentsTest : public QObject {
    Q_OBJECT
private slots:
    void fileSendsAreReadBack_data();
    void fileSendsAreReadBack();
    void photoSendsAreReadBack_data();
    void photoSendsAreReadBack();
    void nothingChosenSendsNothing_data();
    void nothingChosenSendsNothing();
    void sendFaults_data();
    void sendFaults();
    void failedFileSendTakesOnlyItsOwnEntry();
    void photoSendWaitsForTheSessionCheck_data();
    void photoSendWaitsForTheSessionCheck();
    void sameMillisecondUploadsKeepBoth();
    void otherTiles_data();
    void otherTiles();
    void photoErrorToast_data();
    void photoErrorToast();
};

void AttachmentsTest::fileSendsAreReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // In these rows a stem of Cyrillic letters, spaces and quotes comes out as a single '_', while
    // archive.7z stays whole. An extension that is present is kept.
    QTest::addColumn<QString>("objectTail"); // the cleaned name at the end of the object
    // This is the content type the download must start with. A name with no extension gets
    // application/octet-stream.
    QTest::addColumn<QString>("type");
    QTest::newRow("document") << u"отчёт за март.pdf"_qs << noise(3000) << "_.pdf" << "application/pdf";
    QTest::newRow("cyrillic, spaces, quotes, no extension")
        << u"Мой \"файл\" от 'Ани'"_qs << QByteArray("quoted\n") << "_" << "application/octet-stream";
    QTest::newRow("empty file") << u"пусто.txt"_qs << QByteArray() << "_.txt" << "text/plain";
    QTest::newRow("3 MB of binary") << u"archive.7z"_qs << noise(3 * 1024 * 1024) << "archive.7z"
                                    << "application/x-7z-compressed";
}

void AttachmentsTest::fileSendsAreReadBack()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, objectTail);
    QFETCH(QString, type);
    ChatHarness h;
    const Chat chat = h.groupChat();
    ChatScreen* screen = h.open(chat);
    ChatScreenState* state = screen->state();
    Toasts toasts(state);
    QTemporaryDir dir;
    nelvik::test::answerFileDialogsWith(writeFile(dir, name, bytes));
    QList<Message> seenPending;
    QObject listening; // goes before the list it fills
    // Only the first pending file entry seen on any change is kept. The entry is gone by the time
    // the send ends, so it has to be caught while it exists.
    QObject::connect(&state->timeline(), &MessageTimeline::changed, &listening, [&] {
        for (const Message& m : pendingFiles(state->timeline()))
            if (seenPending.isEmpty())
                seenPending.append(m);
    });

    // Tile 3 is the file tile.
    QVERIFY(tapTile(screen, 3));
    QVERIFY(spinUntil([&] { return toasts.texts.contains(u"Файл отправлен!"_qs); }));
    // Waits for the post-send reload to finish and the optimistic entry to be gone.
    QVERIFY(spinUntil([&] { return !state->timeline().isLoading() && pendingFiles(state->timeline()).isEmpty(); }));

    QCOMPARE(seenPending.size(), 1);
    const Message& entry = seenPending.first();
    QVERIFY(entry.isFile && entry.isMine);
    QCOMPARE(entry.content, u"📎 "_qs + name);
    QCOMPARE(entry.fileName.value_or(QString()), name);
    QCOMPARE(entry.fileSize.value_or(-1), qint64(bytes.size()));
    // The optimistic entry has no URL, since the object's address is known only after the upload.
    QVERIFY(!entry.fileUrl);

    const QJsonArray rows = rowsOf(h, chat.id);
    QCOMPARE(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    QCOMPARE(row.value("is_file").toBool(), true);
    QCOMPARE(row.value("is_image").toBool(), false);
    QCOMPARE(row.value("file_name").toString(), name);
    QCOMPARE(row.value("file_size").toInteger(), qint64(bytes.size()));
    QCOMPARE(row.value("encrypted_content").toString(), u"📎 "_qs + name);
    const QString url = row.value("file_url").toString();
    const QString prefix = h.server().baseUrl().toString() + "/storage/v1/object/public/chat_files/";
    QVERIFY2(url.startsWith(prefix), qPrintable(url));
    // The object name is whatever follows the public prefix, percent-decoded.
    const QString object = QUrl::fromPercentEncoding(url.mid(prefix.size()).toUtf8());
    // Between the room id and the cleaned name sit 13 digits and 8 lowercase hex digits. For the
    // document row the name ends in _<13 digits>_<8 hex>__.pdf.
    const QRegularExpression shape("^" + QRegularExpression::escape(chat.id) + "_\\d{13}_[0-9a-f]{8}_"
                                   + QRegularExpression::escape(objectTail) + "$");
    QVERIFY2(shape.match(object).hasMatch(), qPrintable(object));
    const Download d = download(url);
    QCOMPARE(d.status, 200);
    QCOMPARE(d.body.size(), bytes.size());
    // The sizes are compared first, so a mismatch there reports numbers before this byte-by-byte
    // check.
    QVERIFY(d.body == bytes);
    QVERIFY2(d.contentType.startsWith(type), qPrintable(d.contentType));
    // Exactly one upload reached chat_files, and it was sent with x-upsert set to false.
    QCOMPARE(uploadsUpsert(h, "chat_files"), QStringList{"false"});
    // The reload shows the sent row in place of the entry.
    QVERIFY(state->timeline().contains(row.value("id").toString()));
}

void AttachmentsTest::photoSendsAreReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("caption"); // as stored; empty: null
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("type");
    // The caption is trimmed at both ends, newline included. Inner newlines stay, as the Cyrillic
    // row shows.
    QTest::newRow("png in capitals, caption trimmed")
        << "photo.PNG" << imageBytes("PNG") << true << u"  Закат на даче \n"_qs << u"Закат на даче"_qs << "png"
        << "image/png";
    // A caption that is only blanks is stored as null.
    QTest::newRow("jpeg, blank caption is none") << "IMG_1.jpeg" << imageBytes("JPG") << true << "   " << ""
                                                 << "jpeg" << "image/jpeg";
    // With no dot in the name, the whole name, lowercased, becomes the extension. The object then
    // ends in .снимок "море", and the download type falls back to image/jpeg.
    QTest::newRow("cyrillic, spaces, quotes, no extension")
        << u"Снимок \"море\""_qs << imageBytes("PNG") << true << u"две\nстроки"_qs << u"две\nстроки"_qs
        << u"снимок \"море\""_qs << "image/jpeg";
    // An empty extension after the final dot becomes jpg. The noise bytes still upload; only the
    // preview shows as broken.
    QTest::newRow("does not decode, name ends in a dot")
        << "broken." << noise(500) << false << "" << "" << "jpg" << "image/jpeg";
}

void AttachmentsTest::photoSendsAreReadBack()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    QFETCH(QString, typed);
    QFETCH(QString, caption);
    QFETCH(QString, extension);
    QFETCH(QString, type);
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    ChatScreenState* state = screen->state();
    Toasts toasts(state);
    QTemporaryDir dir;
    QList<plugins::OpenFileRequest> requests;
    nelvik::test::answerFileDialogsWith(writeFile(dir, name, bytes), &requests);

    // Tile 0 is the photo tile.
    QVERIFY(tapTile(screen, 0));
    QVERIFY(spinUntil([&] { return openDialog(screen, "photoCaptionDialog"); }));
    // Exactly one picker request is made, and its first filter group is labelled Images.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().groups.first().label, u"Images"_qs);
    ModalDialog* dialog = openDialog(screen, "photoCaptionDialog");
    // A preview widget appears only for bytes that decode as an image; otherwise a broken-preview
    // widget appears.
    QCOMPARE(dialog->findChild<QWidget*>("photoPreview") != nullptr, decodes);
    QCOMPARE(dialog->findChild<QWidget*>("photoPreviewBroken") != nullptr, !decodes);
    auto* field = dialog->findChild<QPlainTextEdit*>("photoCaptionField");
    QCOMPARE(field->placeholderText(), u"Добавить подпись..."_qs);
    field->setPlainText(typed);
    QTest::mouseClick(dialog->findChild<QPushButton*>("photoCaptionSend"), Qt::LeftButton);
    // Send closes the dialog at once, before any upload finishes.
    QVERIFY(dialog->isDone());
    QVERIFY2(spinUntil([&] { return toasts.texts.contains(u"Фото отправлено!"_qs); }),
             qPrintable(toasts.texts.join(" | ")));
    // Exactly two toasts, in order: the upload notice, then the success.
    QCOMPARE(toasts.texts, QStringList({u"Загрузка фото..."_qs, u"Фото отправлено!"_qs}));

    const QJsonArray rows = rowsOf(h, chat.id);
    QCOMPARE(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    QCOMPARE(row.value("is_image").toBool(), true);
    QCOMPARE(row.value("is_file").toBool(), false);
    // The row's content type is image/jpeg in every row, the PNG rows included.
    QCOMPARE(row.value("encrypted_content_type").toString(), u"image/jpeg"_qs);
    if (caption.isEmpty())
        QVERIFY(row.value("image_caption").isNull());
    else
        QCOMPARE(CryptoService::instance().decrypt(row.value("image_caption").toString()), caption);
    const QString url = row.value("encrypted_content").toString();
    const QString prefix = h.server().baseUrl().toString() + "/storage/v1/object/public/chat_media/";
    QVERIFY2(url.startsWith(prefix), qPrintable(url));
    const QString object = QUrl::fromPercentEncoding(url.mid(prefix.size()).toUtf8());
    // Photos go under a folder named after the room: <room>/<13 digits>_<8 hex>.<extension>, so
    // photo.PNG ends in .png.
    const QRegularExpression shape("^" + QRegularExpression::escape(chat.id) + "/\\d{13}_[0-9a-f]{8}\\."
                                   + QRegularExpression::escape(extension) + "$");
    QVERIFY2(shape.match(object).hasMatch(), qPrintable(object));
    const Download d = download(url);
    QCOMPARE(d.status, 200);
    QVERIFY(d.body == bytes);
    QVERIFY2(d.contentType.startsWith(type), qPrintable(d.contentType));
    QCOMPARE(uploadsUpsert(h, "chat_media"), QStringList{"false"});
    // The reload that follows the send shows the photo.
    QVERIFY(spinUntil([&] { return state->timeline().contains(row.value("id").toString()); }));
}

void AttachmentsTest::nothingChosenSendsNothing_data()
{
    QTest::addColumn<int>("tile");
    QTest::addColumn<QString>("how"); // "cancel" the picker, "fail" it, or the dialog's "Отмена" / a click outside
    QTest::newRow("file picker cancelled") << 3 << "cancel";
    QTest::newRow("file picker fails") << 3 << "fail";
    QTest::newRow("photo picker cancelled") << 0 << "cancel";
    QTest::newRow("photo picker fails") << 0 << "fail";
    QTest::newRow("caption dialog cancelled") << 0 << "dialogCancel";
    QTest::newRow("caption dialog dismissed") << 0 << "dialogDismiss";
}

void AttachmentsTest::nothingChosenSendsNothing()
{
    QFETCH(int, tile);
    QFETCH(QString, how);
    ChatHarness h;
    const Chat chat = h.groupChat();
    ChatScreen* screen = h.open(chat);
    Toasts toasts(screen->state());
    QTemporaryDir dir;
    const QString picture = writeFile(dir, "a.png", imageBytes("PNG"));
    int asked = 0;
    // Every file dialog in this case goes through this lambda. It throws for "fail" and returns
    // nothing for "cancel"; otherwise it returns the picture, so the caption dialog opens.
    nelvik::test::answerFileDialogs([&](const plugins::OpenFileRequest&) -> std::optional<QString> {
        ++asked;
        if (how == QLatin1String("fail"))
            throw Error(QStringLiteral("dialog broke"));
        if (how == QLatin1String("cancel"))
            return std::nullopt;
        return picture;
    });
    // With the log cleared, the counts below cover only this tap and not the harness's own setup.
    h.server().clearRequestLog();
    const int before = screen->state()->timeline().messages().size();

    QVERIFY(tapTile(screen, tile));
    QVERIFY(spinUntil([&] { return asked == 1; }));
    if (how.startsWith(QLatin1String("dialog"))) {
        QVERIFY(spinUntil([&] { return openDialog(screen, "photoCaptionDialog"); }));
        ModalDialog* dialog = openDialog(screen, "photoCaptionDialog");
        if (how == QLatin1String("dialogCancel"))
            QTest::mouseClick(dialog->findChild<QPushButton*>("photoCaptionCancel"), Qt::LeftButton);
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(dialog->isDone());
    }
    // A send would have started by now: the answers above come back without waiting.
    QCoreApplication::processEvents();
    QCOMPARE(h.server().countRequests("*", "/storage/v1/"), 0);
    QCOMPARE(h.server().countRequests("POST", "/rest/v1/messages"), 0);
    QCOMPARE(screen->state()->timeline().messages().size(), before);
    QCOMPARE(toasts.texts, QStringList());
    // The caption dialog must be absent in every row, including those where it never opened.
    QVERIFY(!openDialog(screen, "photoCaptionDialog"));
}

void AttachmentsTest::sendFaults_data()
{
    QTest::addColumn<int>("tile");
    // The dev server's request-body cap. The 0 rows store uploads normally.
    QTest::addColumn<qint64>("maxBody");
    QTest::addColumn<QString>("failPath"); // a request failed with `status`; empty: none
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("signedOut");
    QTest::addColumn<QString>("toastStart");
    // A piece of text the failure toast must contain. An empty string matches any toast.
    QTest::addColumn<QString>("toastHolds");
    QTest::addColumn<int>("objects"); // uploads that were stored
    const QString fileError = u"Ошибка отправки файла: Exception: "_qs;
    // The file send wraps the upload's own error, so its toast nests two prefixes, each followed
    // by "Exception: ".
    QTest::newRow("file larger than the backend takes")
        << 3 << qint64(1024 * 1024) << "" << 0 << false << fileError + u"Ошибка загрузки файла: Exception: "_qs
        << "exceeds the limit" << 0;
    QTest::newRow("file storage error") << 3 << qint64(0) << "/storage/v1/object/chat_files" << 500 << false
                                        << fileError + u"Ошибка загрузки файла: Exception: "_qs
                                        << "Injected fault" << 0;
    // The upload is stored, but the row write fails, so no row is left while the object stays.
    QTest::newRow("file row refused, object stays")
        << 3 << qint64(0) << "/rest/v1/messages" << 403 << false << fileError + u"Ошибка отправки файла: Exception: "_qs
        << "Injected fault" << 1;
    QTest::newRow("file without session") << 3 << qint64(0) << "" << 0 << true
                                          << fileError + u"Ошибка загрузки файла: Exception: Нет авторизации"_qs
                                          << "" << 0;
    QTest::newRow("photo larger than the backend takes")
        << 0 << qint64(1024 * 1024) << "" << 0 << false << u"Ошибка отправки фото: Exception: "_qs
        << "exceeds the limit" << 0;
    // A refused photo upload shows the fixed access toast instead of the raw error, as the
    // photoErrorToast rows show.
    QTest::newRow("photo storage refuses access")
        << 0 << qint64(0) << "/storage/v1/object/chat_media" << 403 << false
        << u"Ошибка доступа (401/403). Проверь права bucket в Supabase."_qs << "" << 0;
    QTest::newRow("photo row refused, object stays")
        << 0 << qint64(0) << "/rest/v1/messages" << 500 << false << u"Ошибка отправки фото: Exception: Injected fault"_qs
        << "" << 1;
    QTest::newRow("photo without session")
        << 0 << qint64(0) << "" << 0 << true << u"Ошибка отправки фото: Exception: Нет активной Supabase-сессии"_qs
        << "" << 0;
}

void AttachmentsTest::sendFaults()
{
    QFETCH(int, tile);
    QFETCH(qint64, maxBody);
    QFETCH(QString, failPath);
    QFETCH(int, status);
    QFETCH(bool, signedOut);
    QFETCH(QString, toastStart);
    QFETCH(QString, toastHolds);
    QFETCH(int, objects);
    nelvik::test::DevServer::Options options;
    options.maxBodyBytes = maxBody;
    ChatHarness h(options);
    const Chat chat = h.groupChat();
    ChatScreen* screen = h.open(chat);
    ChatScreenState* state = screen->state();
    Toasts toasts(state);
    QTemporaryDir dir;
    // Over the limit when it is set; the picture's own bytes trail the noise, so it still decodes.
    const QByteArray bytes = tile == 0 ? imageBytes("PNG") + (maxBody ? noise(2 * maxBody) : QByteArray())
                                       : noise(maxBody ? 2 * maxBody : 1000);
    nelvik::test::answerFileDialogsWith(writeFile(dir, tile == 0 ? "big.png" : "big.bin", bytes));
    if (!failPath.isEmpty()) {
        nelvik::test::DevServer::RequestFault fault;
        fault.method = QStringLiteral("POST");
        fault.pathPrefix = failPath;
        fault.status = status;
        // As the hosted storage words a refused right.
        fault.message = status == 403 ? QStringLiteral("permission denied (Injected fault)") : QStringLiteral("Injected fault");
        h.server().injectRequestFault(fault);
    }
    if (signedOut)
        await([]() -> Task<void> { co_await backend::BackendClient::instance().auth().signOut(); }());

    QVERIFY(tapTile(screen, tile));
    if (tile == 0) {
        QVERIFY(spinUntil([&] { return openDialog(screen, "photoCaptionDialog"); }));
        QTest::mouseClick(openDialog(screen, "photoCaptionDialog")->findChild<QPushButton*>("photoCaptionSend"),
                          Qt::LeftButton);
    }
    // The first toast starting with either failure prefix is taken as the failure shown.
    auto failure = [&]() -> QString {
        for (const QString& t : toasts.texts)
            if (t.startsWith(u"Ошибка"_qs) || t.startsWith(u"Проблема"_qs))
                return t;
        return {};
    };
    QVERIFY(spinUntil([&] { return !failure().isEmpty(); }));
    const QString shown = failure();
    QVERIFY2(shown.startsWith(toastStart), qPrintable(shown));
    QVERIFY2(shown.contains(toastHolds), qPrintable(shown));
    QVERIFY(!toasts.texts.contains(u"Файл отправлен!"_qs) && !toasts.texts.contains(u"Фото отправлено!"_qs));
    // In every row the optimistic entry is removed and no row is written.
    QCOMPARE(pendingFiles(state->timeline()).size(), 0);
    QCOMPARE(rowsOf(h, chat.id).size(), 0);
    const QString bucket = tile == 0 ? "chat_media" : "chat_files";
    int stored = 0;
    for (const auto& r : h.server().requestLog())
        stored += r.path.startsWith("/storage/v1/object/" + bucket + "/") && r.status == 200 ? 1 : 0;
    QCOMPARE(stored, objects);
}

void AttachmentsTest::failedFileSendTakesOnlyItsOwnEntry()
{
    QTemporaryDir dir;
    const QString first = writeFile(dir, "first.txt", "1");
    const QString second = writeFile(dir, "second.txt", "22");
    Gate firstUpload, secondUpload;
    int reloads = 0;
    MessageTimeline::Sources timelineSources;
    // Counts reloads and returns an empty page, so after a reload no optimistic entry can come
    // back.
    timelineSources.page = [&](std::optional<Timestamp>) -> Task<QList<Message>> {
        ++reloads;
        co_return QList<Message>{};
    };
    timelineSources.liveMessage = [](const QJsonObject&) { return Message{}; };
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("group");
    const User me{QStringLiteral("me")};
    MessageTimeline timeline(chat, me, timelineSources);

    QStringList picks = {first, second};
    Attachments::Sources sources;
    // Each pick hands out the next path: first.txt, then second.txt.
    sources.pickFile = [&]() -> Task<std::optional<PickedFile>> {
        const QString path = picks.takeFirst();
        co_return PickedFile{QFileInfo(path).fileName(), path};
    };
    // The first upload fails and the second succeeds, each only after the test opens its gate.
    sources.uploadFile = [&](QString path, QString) -> Task<QString> {
        if (path == first) {
            co_await firstUpload.wait();
            throw Error(QStringLiteral("сбой хранилища"));
        }
        co_await secondUpload.wait();
        co_return QStringLiteral("http://files/second");
    };
    sources.sendFile = [](QString, QString, qint64) -> Task<QString> { co_return QStringLiteral("row-2"); };
    Attachments attachments(chat, me, sources, &timeline, nullptr);
    QStringList toasts;
    connect(&attachments, &Attachments::toastRequested, this, [&](ToastIcon, const QString& t) { toasts << t; });

    // Both sends start back to back, and each stops at its gate. That is how two file entries can
    // exist before either upload ends.
    attachments._sendFile().detach();
    attachments._sendFile().detach();
    // A text send in flight beside them, under its own temporary id.
    Message text;
    text.id = timeline.freshTempId();
    text.isMine = true;
    timeline.addPending(text);
    QVERIFY(spinUntil([&] { return pendingFiles(timeline).size() == 2; }));
    const QString secondEntry = pendingFiles(timeline).last().id;
    QCOMPARE(pendingFiles(timeline).last().fileName, u"second.txt"_qs);

    // Opening the first gate fails only the first send. There is one error toast, and both the
    // second file entry and the text entry remain.
    firstUpload.open();
    QVERIFY(spinUntil([&] { return !toasts.isEmpty(); }));
    QCOMPARE(toasts, QStringList{u"Ошибка отправки файла: Exception: сбой хранилища"_qs});
    QCOMPARE(pendingFiles(timeline).size(), 1);
    QCOMPARE(pendingFiles(timeline).first().id, secondEntry);
    QVERIFY(timeline.contains(text.id));

    secondUpload.open();
    // The successful send triggers one reload, which the page source counts.
    QVERIFY(spinUntil([&] { return reloads == 1; }));
    QCOMPARE(toasts.last(), u"Файл отправлен!"_qs);
    // The reload's empty page no longer holds the second file's entry.
    QVERIFY(!timeline.contains(secondEntry));
}

// The session check can wait on the network (a token refresh); the send goes on from its answer.
void AttachmentsTest::photoSendWaitsForTheSessionCheck_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<int>("sent");
    QTest::newRow("session") << true << u"Фото отправлено!"_qs << 1;
    QTest::newRow("no session") << false << u"Ошибка отправки фото: Exception: Нет активной Supabase-сессии"_qs << 0;
}

void AttachmentsTest::photoSendWaitsForTheSessionCheck()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, toast);
    QFETCH(int, sent);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a.png", imageBytes("PNG"));
    MessageTimeline::Sources timelineSources;
    timelineSources.page = [](std::optional<Timestamp>) -> Task<QList<Message>> { co_return QList<Message>{}; };
    timelineSources.liveMessage = [](const QJsonObject&) { return Message{}; };
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("group");
    const User me{QStringLiteral("me")};
    MessageTimeline timeline(chat, me, timelineSources);

    Gate sessionCheck;
    int uploads = 0;
    QStringList captions;
    Attachments::Sources sources;
    // The check stays pending until its gate opens, then answers signedIn.
    sources.hasSession = [&]() -> Task<bool> {
        co_await sessionCheck.wait();
        co_return signedIn;
    };
    sources.uploadPhoto = [&](QString, QByteArray, QString) -> Task<QString> {
        ++uploads;
        co_return QStringLiteral("http://media/a.png");
    };
    sources.sendPhoto = [&](QString, QString caption) -> Task<void> {
        captions << caption;
        co_return;
    };
    Attachments attachments(chat, me, sources, &timeline, nullptr);
    QStringList toasts;
    connect(&attachments, &Attachments::toastRequested, this, [&](ToastIcon, const QString& t) { toasts << t; });

    attachments._uploadAndSendPhoto(PickedFile{QStringLiteral("a.png"), path}, QStringLiteral("подпись")).detach();
    // The upload notice appears right away, before the session check answers.
    QCOMPARE(toasts, QStringList{u"Загрузка фото..."_qs});
    sessionCheck.open();
    QVERIFY(spinUntil([&] { return toasts.size() == 2; }));
    QCOMPARE(toasts.last(), toast);
    // Without a session neither the upload nor the row send runs. With one, each runs once and
    // receives the caption unchanged.
    QCOMPARE(uploads, sent);
    QCOMPARE(captions, sent ? QStringList{u"подпись"_qs} : QStringList{});
}

void AttachmentsTest::sameMillisecondUploadsKeepBoth()
{
    ChatHarness h;
    const Chat chat = h.groupChat();
    auto state = h.state(chat);
    QTemporaryDir dir;
    const QString a = writeFile(dir, "a.png", imageBytes("PNG"));
    const QString b = writeFile(dir, "b.png", imageBytes("PNG") + "tail");
    const QString fa = writeFile(dir, "same.txt", "first");
    const QDir other(dir.filePath("other"));
    QDir().mkpath(other.path());
    const QString fb = other.filePath("same.txt");
    QFile fbFile(fb);
    QVERIFY(fbFile.open(QIODevice::WriteOnly));
    fbFile.write("second");
    fbFile.close();
    // Every upload reads the same millisecond.
    auto clock = std::make_shared<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
    // The clock is set once from the current milliseconds times 1000 and never moved, so every
    // read gives the same instant.
    Clock::install(clock);
    Attachments* attachments = state->composer().attachments();
    int done = 0;
    for (const QString& path : {a, b})
        [](Attachments* at, QString p, int* n) -> Task<void> {
            PickedFile file{QFileInfo(p).fileName(), p};
            co_await at->_uploadAndSendPhoto(std::move(file), {});
            ++*n;
        }(attachments, path, &done).detach();
    FileUploadService service;
    QStringList fileUrls;
    // Both files are called same.txt and go to the same room, so only the rest of the object name
    // can keep them apart.
    for (const QString& path : {fa, fb})
        [](FileUploadService* s, QString room, QString p, QStringList* urls, int* n) -> Task<void> {
            urls->append(co_await s->uploadLocalFile(room, p, QStringLiteral("same.txt")));
            ++*n;
        }(&service, chat.id, path, &fileUrls, &done).detach();
    const bool finished = spinUntil([&] { return done == 4; });
    // The real clock is restored before the verdict, so a timeout does not leave the manual clock
    // installed for later cases.
    Clock::install(nullptr);
    QVERIFY(finished);

    QCOMPARE(fileUrls.size(), 2);
    QVERIFY(fileUrls.at(0) != fileUrls.at(1));
    // The sends can finish in any order, so sets are compared.
    QCOMPARE(QSet<QByteArray>({download(fileUrls.at(0)).body, download(fileUrls.at(1)).body}),
             QSet<QByteArray>({"first", "second"}));
    const QJsonArray rows = rowsOf(h, chat.id);
    QCOMPARE(rows.size(), 2);
    QSet<QByteArray> photos;
    for (const auto& row : rows)
        photos.insert(download(row.toObject().value("encrypted_content").toString()).body);
    QCOMPARE(photos, QSet<QByteArray>({imageBytes("PNG"), imageBytes("PNG") + "tail"}));
}

void AttachmentsTest::otherTiles_data()
{
    QTest::addColumn<int>("tile");
    QTest::addColumn<bool>("recorder");
    QTest::addColumn<QString>("toast");
    QTest::newRow("poll") << 1 << false << u"Опрос в разработке"_qs;
    QTest::newRow("audio without a recorder") << 2 << false << u"Аудио в разработке"_qs;
    QTest::newRow("audio starts the recorder") << 2 << true << QString();
}

void AttachmentsTest::otherTiles()
{
    QFETCH(int, tile);
    QFETCH(bool, recorder);
    QFETCH(QString, toast);
    ChatHarness h;
    ChatScreen* screen = h.open(h.groupChat());
    Toasts toasts(screen->state());
    int started = 0;
    // Only the recorder row connects to this signal. In the row without it, the audio tile shows
    // its in-development toast instead.
    if (recorder)
        connect(&screen->state()->composer(), &Composer::voiceRecordingRequested, this, [&] { ++started; });
    h.server().clearRequestLog();
    QVERIFY(tapTile(screen, tile));
    QCOMPARE(toasts.texts, toast.isEmpty() ? QStringList() : QStringList{toast});
    QCOMPARE(started, recorder ? 1 : 0);
    // None of these tiles sends anything to storage.
    QCOMPARE(h.server().countRequests("*", "/storage/v1/"), 0);
}

void AttachmentsTest::photoErrorToast_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("toast");
    const QString access = u"Ошибка доступа (401/403). Проверь права bucket в Supabase."_qs;
    const QString network = u"Проблема сети/CORS. Проверь URL Supabase и доступность хоста."_qs;
    // A lowercase "bucket" is matched before "403". "Bucket" with a capital is not matched, while
    // "Permission" matches in any case.
    QTest::newRow("bucket wins over 403") << "Exception: bucket not found 403"
                                          << u"На сервере не настроен bucket chat_media или нет прав доступа"_qs;
    QTest::newRow("403 alone") << "Exception: HTTP 403" << access;
    QTest::newRow("401") << "Exception: 401 Unauthorized" << access;
    QTest::newRow("Permission in any case") << "Exception: Permission denied" << access;
    QTest::newRow("CORS") << "Exception: CORS blocked" << network;
    QTest::newRow("Network") << "Exception: Network unreachable" << network;
    QTest::newRow("Bucket with a capital falls through") << "Exception: Bucket gone"
                                                         << u"Ошибка отправки фото: Exception: Bucket gone"_qs;
    // An error of up to 120 characters appears whole after the prefix. At 121, the first 120 are
    // kept and "..." is appended.
    const QString of120 = QString(120, QLatin1Char('x'));
    QTest::newRow("120 characters whole") << of120 << u"Ошибка отправки фото: "_qs + of120;
    QTest::newRow("121 characters cut") << of120 + "y" << u"Ошибка отправки фото: "_qs + of120 + "...";
}

void AttachmentsTest::photoErrorToast()
{
    QFETCH(QString, error);
    QFETCH(QString, toast);
    // photoErrorToast is static, so the mapping is checked without any screen or server.
    QCOMPARE(Attachments::photoErrorToast(error), toast);
}

// QTEST_MAIN creates the QApplication that the harness's widgets need.
QTEST_MAIN(AttachmentsTest)
#include "attachments_test.moc"
