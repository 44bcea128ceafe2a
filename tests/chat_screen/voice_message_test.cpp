// The voice recorder control and the voice send, in a real window against a dev server of the
// test's own, recording from the PulseAudio null sink's monitor (tests/support/with-services.sh).
// Recordings take real time, so the clock is the real one (the recorder's own time-outs then
// turn a stalled sound server into an error rather than a hang); waits are for events.
// Pictures of the control while recording land in <build>/screenshots. One case compares where
// the list stands after a voice, a file and a text entry while the user reads older messages.

#include "chat_harness.h"
#include "platform_services.h"

#include "nelvik/core/clock.h"
#include "nelvik/plugins/short_sound_player.h"
#include "main/app_context.h"
#include "screens/chat/compose/attachments.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/compose/text_controller.h"
#include "screens/chat/compose/voice_recorder.h"
#include "screens/chat/compose/voice_sender.h"
#include "screens/chat/timeline/scroll_controller.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"
#include "services/theme_service.h"
#include "toolkit/animation_controller.h"
#include "toolkit/app_theme.h"
#include "toolkit/snack_bar.h"
#include "toolkit/theme_transition.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/test/await.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::spinUntil;

namespace {

// Recording streams that this process has open on the sound server: the microphone in use.
// The sound server closes a stream a moment after its client let go of it.
int openInputsOfThisProcess()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(10'000))
        return -1;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString listing = QString::fromUtf8(pactl.readAllStandardOutput());
    return int(listing.count(QStringLiteral("application.process.id = \"") + pid + QLatin1Char('"')));
}

QJsonObject probe(const QString& url)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                                              QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"), url});
    if (!spinUntil([&] { return ffprobe.state() == QProcess::NotRunning; }) || ffprobe.exitCode() != 0) {
        qWarning() << "ffprobe:" << ffprobe.readAllStandardError();
        return {};
    }
    const QJsonObject all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    QJsonObject stream = all.value(QStringLiteral("streams")).toArray().first().toObject();
    stream.insert(QStringLiteral("format_duration"), all.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    return stream;
}

QByteArray download(const QString& url)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    if (!spinUntil([&] { return reply->isFinished(); }) || reply->error() != QNetworkReply::NoError)
        return {};
    return reply->readAll();
}

void saveScreenshot(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QVERIFY(window.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace

class VoiceMessageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Recordings go to the platform's temporary directory: this test's own one.
        if (qEnvironmentVariableIsSet("NELVIK_TEST_TMP"))
            qputenv("TMPDIR", qgetenv("NELVIK_TEST_TMP"));
    }
    void init();
    void cleanup();

    void recordedMessageIsSentAndPlaysBack();
    void pressesThatRecordNothing_data();
    void pressesThatRecordNothing();
    void releaseBeforeTheStartStopsTheMicrophone();
    void controlGoneWhileRecording_data();
    void controlGoneWhileRecording();
    void failedSendRemovesOnlyItsOwnEntry_data();
    void failedSendRemovesOnlyItsOwnEntry();
    void sendWithoutSession();
    void optimisticEntryAndTheReadingPosition_data();
    void optimisticEntryAndTheReadingPosition();

private:
    VoiceRecorder* recorderControl() const { return _screen->findChild<VoiceRecorder*>(QStringLiteral("recordButton")); }
    VoiceRecorderState* recorderState() const { return recorderControl()->state(); }
    // Presses the control and lets the long-press delay pass.
    void holdDown();
    void letGo() { QTest::mouseRelease(recorderControl(), Qt::LeftButton, {}, recorderControl()->rect().center()); }
    bool waitForPhase(VoiceRecorderState::Phase phase)
    {
        if (spinUntil([&] { return recorderState() && recorderState()->phase() == phase; }))
            return true;
        qWarning() << "recorder phase" << (recorderState() ? int(recorderState()->phase()) : -1) << "snack bar"
                   << (SnackBar::current() ? SnackBar::current()->text() : QString());
        return false;
    }
    QJsonArray voiceRows()
    {
        return _h->server().selectRows(QStringLiteral("messages"),
                                       QUrlQuery{{QStringLiteral("room_id"), QStringLiteral("eq.") + _chat.id},
                                                 {QStringLiteral("is_voice"), QStringLiteral("eq.true")}});
    }
    QStringList recordingsOnDisk() const
    {
        return QDir(QDir::tempPath()).entryList({QStringLiteral("voice_message_*")}, QDir::Files);
    }

    std::unique_ptr<ChatHarness> _h;
    std::shared_ptr<ManualClock> _clock;
    Chat _chat;
    QPointer<ChatScreen> _screen;
};

void VoiceMessageTest::init()
{
    _h = std::make_unique<ChatHarness>();
    _chat = _h->directChat();
    _screen = _h->open(_chat);
    QVERIFY(recorderControl() && recorderControl()->isVisible());
    for (const QString& old : recordingsOnDisk())
        QFile::remove(QDir(QDir::tempPath()).filePath(old));
}

void VoiceMessageTest::cleanup()
{
    _h.reset();
    Clock::install(nullptr);
    _clock.reset();
}

void VoiceMessageTest::holdDown()
{
    QTest::mousePress(recorderControl(), Qt::LeftButton, {}, recorderControl()->rect().center());
    QVERIFY(spinUntil([&] { return recorderState()->phase() != VoiceRecorderState::Phase::Idle; }));
}

void VoiceMessageTest::recordedMessageIsSentAndPlaysBack()
{
    ChatScreenState* state = _screen->state();
    QSignalSpy settled(&state->voice(), &VoiceSender::sendSettled);
    QSignalSpy handedOver(recorderControl(), &VoiceRecorder::recordingComplete);
    const qint64 pressedAtMs = QDateTime::currentMSecsSinceEpoch();
    // From the press: the recorder cannot have taken sound before it, nor after it handed over.
    QElapsedTimer sincePress;
    sincePress.start();

    holdDown();
    QVERIFY(waitForPhase(VoiceRecorderState::Phase::Recording));
    const qint64 recordingAtMs = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(openInputsOfThisProcess(), 1);
    plugins::AudioRecorder* recorder = recorderState()->recorder();
    const qint64 recordingAfterMs = sincePress.elapsed();
    // The user holds the control for two seconds of sound.
    QVERIFY(spinUntil([&] { return recorder->recordedMs() >= 2000 || !recorder->isRecording(); }));
    QVERIFY(recorder->isRecording());

    // The control while recording, once its colour has faded to red, in both modes.
    const QRgb red = QColor::fromRgba(0xFFF44336).rgb();
    auto topColour = [&] {
        const QImage picture = recorderControl()->grab().toImage();
        return picture.pixelColor(picture.width() / 2, 6).rgb();
    };
    QVERIFY(spinUntil([&] { return topColour() == red; }));
    saveScreenshot(_h->window(), QStringLiteral("voice_recording_dark"));
    {
        ThemeTransition themes(&_h->window());
        themes.apply(AppTheme::light(ThemeService::instance().accent()));
        saveScreenshot(_h->window(), QStringLiteral("voice_recording_light"));
        // The control keeps its own colours in either mode.
        QCOMPARE(topColour(), red);
        themes.apply(AppTheme::dark(ThemeService::instance().accent()));
        QVERIFY(spinUntil([&] { return !themes.isAnimating(); }));
    }

    const double heldSeconds = (sincePress.elapsed() - recordingAfterMs) / 1000.0;
    letGo();
    QVERIFY(spinUntil([&] { return !handedOver.isEmpty(); }));
    const double aliveSeconds = sincePress.elapsed() / 1000.0;
    const QString path = handedOver.first().first().toString();
    // Named after the moment its start was asked for.
    const auto name = QRegularExpression(QStringLiteral("^voice_message_(\\d+)\\.m4a$")).match(QFileInfo(path).fileName());
    QVERIFY2(name.hasMatch(), qPrintable(path));
    QVERIFY(name.captured(1).toLongLong() >= pressedAtMs && name.captured(1).toLongLong() <= recordingAtMs);
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // The optimistic entry shows at once.
    const QList<Message>& shown = state->timeline().messages();
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown.last().id.startsWith(QStringLiteral("temp_")));
    QVERIFY(shown.last().isVoice);
    QCOMPARE(shown.last().content, QStringLiteral("🎤 Отправка..."));

    QVERIFY(spinUntil([&] { return !settled.isEmpty(); }));
    QCOMPARE(settled.first().first().toBool(), true);
    QCOMPARE(_h->toast(), std::optional<QString>(QStringLiteral("Голосовое отправлено")));
    for (const Message& m : state->timeline().messages())
        QVERIFY2(!m.id.startsWith(QStringLiteral("temp_")), qPrintable(m.id));
    QVERIFY(spinUntil([] { return openInputsOfThisProcess() == 0; }));
    QCOMPARE(handedOver.count(), 1);

    // Read back: one voice row pointing at the uploaded object, with the file's length.
    const QJsonArray rows = voiceRows();
    QCOMPARE(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    QCOMPARE(row.value(QStringLiteral("profile_id")).toString(), _h->me().id);
    QVERIFY(!row.value(QStringLiteral("is_image")).toBool());
    QVERIFY(!row.value(QStringLiteral("is_file")).toBool());
    const QString url = row.value(QStringLiteral("voice_url")).toString();
    const QString prefix = _h->server().baseUrl().toString() + QStringLiteral("/storage/v1/object/public/voice_messages/voice_messages/")
        + _chat.id + QStringLiteral("/voice_");
    QVERIFY2(url.startsWith(prefix) && url.endsWith(QStringLiteral(".m4a")), qPrintable(url));
    const QString placeholder = CryptoService::instance().decrypt(row.value(QStringLiteral("encrypted_content")).toString());
    QVERIFY2(QRegularExpression(QStringLiteral("^voice_message_\\d+$")).match(placeholder).hasMatch(), qPrintable(placeholder));

    QFile local(path);
    QVERIFY(local.open(QIODevice::ReadOnly));
    QCOMPARE(download(url), local.readAll());
    QVERIFY(QFileInfo::exists(path)); // the recording stays on disk

    const auto measured = test::await(AppContext::service<plugins::ShortSoundPlayer>()->duration(path));
    QVERIFY(measured.has_value());
    QCOMPARE(row.value(QStringLiteral("voice_duration")).toInteger(), qint64(measured->count() / 1000));

    // The public URL plays back as AAC-LC of about the recorded length.
    const QJsonObject stream = probe(url);
    QCOMPARE(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    QCOMPARE(stream.value(QStringLiteral("profile")).toString(), QStringLiteral("LC"));
    const double seconds = stream.value(QStringLiteral("format_duration")).toString().toDouble();
    // Bounded by the time it was shown as recording and the time it can have run at all: the
    // start and the stop take their own while on a loaded machine.
    QVERIFY2(seconds >= heldSeconds - 0.3 && seconds <= aliveSeconds + 0.3,
             qPrintable(QStringLiteral("%1 s for %2 s held, %3 s from press to hand-over").arg(seconds).arg(heldSeconds).arg(aliveSeconds)));
    QVERIFY2(std::abs(seconds - measured->count() / 1000.0) <= 0.3, qPrintable(QString::number(seconds)));
}

void VoiceMessageTest::pressesThatRecordNothing_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<int>("movedPx");
    QTest::newRow("short click") << VoiceRecorder::longPressDelayMs() - 1 << 0;
    QTest::newRow("moved away before the delay") << VoiceRecorder::longPressDelayMs() + 100 << 40;
}

void VoiceMessageTest::pressesThatRecordNothing()
{
    QFETCH(int, heldMs);
    QFETCH(int, movedPx);
    // Nothing records here, so the long press may run on a manual clock.
    _clock = std::make_shared<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
    Clock::install(_clock);
    QSignalSpy changes(recorderState(), &VoiceRecorderState::changed);
    VoiceRecorder* control = recorderControl();
    const QPoint at = control->rect().center();
    QTest::mousePress(control, Qt::LeftButton, {}, at);
    if (movedPx) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(movedPx, 0)), control->mapToGlobal(QPointF(at + QPoint(movedPx, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(control, &move);
    }
    _clock->advance(heldMs);
    QTest::mouseRelease(control, Qt::LeftButton, {}, at);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(recorderState()->phase(), VoiceRecorderState::Phase::Idle);
    QVERIFY(!recorderState()->recorder()->isRecording());
    QVERIFY(!SnackBar::current());
}

void VoiceMessageTest::releaseBeforeTheStartStopsTheMicrophone()
{
    QSignalSpy handedOver(recorderControl(), &VoiceRecorder::recordingComplete);
    holdDown();
    QCOMPARE(recorderState()->phase(), VoiceRecorderState::Phase::Starting);
    letGo();
    // The start still runs to its end, and the recording is stopped right after it.
    QVERIFY(spinUntil([&] { return recorderState()->phase() == VoiceRecorderState::Phase::Idle; }));
    QVERIFY(!recorderState()->recorder()->isRecording());
    QVERIFY(spinUntil([] { return openInputsOfThisProcess() == 0; }));
    QCOMPARE(handedOver.count(), 0);
    QCOMPARE(recordingsOnDisk(), QStringList());
    QVERIFY(!SnackBar::current());

    // The control is as good as new: the next hold records.
    QSignalSpy settled(&_screen->state()->voice(), &VoiceSender::sendSettled);
    holdDown();
    QVERIFY(waitForPhase(VoiceRecorderState::Phase::Recording));
    letGo();
    QVERIFY(spinUntil([&] { return handedOver.count() == 1 && settled.count() == 1; }));
}

void VoiceMessageTest::controlGoneWhileRecording_data()
{
    QTest::addColumn<bool>("closeScreen");
    QTest::addColumn<bool>("waitForRecording");
    QTest::newRow("text typed while recording") << false << true;
    QTest::newRow("text typed while starting") << false << false;
    QTest::newRow("screen closed while recording") << true << true;
    QTest::newRow("screen closed while starting") << true << false;
}

void VoiceMessageTest::controlGoneWhileRecording()
{
    QFETCH(bool, closeScreen);
    QFETCH(bool, waitForRecording);
    QSignalSpy handedOver(recorderControl(), &VoiceRecorder::recordingComplete);
    const QPointer<QObject> recorder = recorderState()->recorder();
    holdDown();
    if (waitForRecording)
        QVERIFY(waitForPhase(VoiceRecorderState::Phase::Recording));
    else
        QCOMPARE(recorderState()->phase(), VoiceRecorderState::Phase::Starting);

    if (closeScreen) {
        _h->navigator().replaceAll(new QWidget());
        // The page transition runs on the clock.
        QVERIFY(spinUntil([&] { return _screen.isNull(); }));
    } else {
        _screen->state()->composer().messageController()->setText(QStringLiteral("Передумал"));
        QVERIFY(!recorderControl()->isVisible());
        QVERIFY(!recorderState());
        letGo();
    }
    // The recorder is released once the start under way has ended (the last thing that could
    // still call back), and the microphone with it; nothing was handed on.
    QVERIFY(spinUntil([&] { return recorder.isNull(); }));
    QVERIFY(spinUntil([] { return openInputsOfThisProcess() == 0; }));
    QCOMPARE(handedOver.count(), 0);
    QVERIFY(!SnackBar::current());
    QCOMPARE(_h->server().countRequests(QStringLiteral("POST"), QStringLiteral("/storage/v1/object/voice_messages")), 0);
    QCOMPARE(voiceRows().size(), 0);
    if (!closeScreen) {
        // Blank again: a fresh control that records.
        _screen->state()->composer().messageController()->setText(QString());
        QVERIFY(recorderControl()->isVisible());
        QSignalSpy settled(&_screen->state()->voice(), &VoiceSender::sendSettled);
        holdDown();
        QVERIFY(waitForPhase(VoiceRecorderState::Phase::Recording));
        letGo();
        QVERIFY(spinUntil([&] { return handedOver.count() == 1 && settled.count() == 1; }));
    }
}

void VoiceMessageTest::failedSendRemovesOnlyItsOwnEntry_data()
{
    QTest::addColumn<QString>("failingPath");
    QTest::newRow("upload refused") << QStringLiteral("/storage/v1/object/voice_messages");
    QTest::newRow("row refused") << QStringLiteral("/rest/v1/messages");
}

void VoiceMessageTest::failedSendRemovesOnlyItsOwnEntry()
{
    QFETCH(QString, failingPath);
    ChatScreenState* state = _screen->state();
    MessageTimeline& timeline = state->timeline();
    // A text send stays under way (its insert held by the server) while the voice send fails.
    test::DevServer::RequestFault hold;
    hold.method = QStringLiteral("POST");
    hold.pathPrefix = QStringLiteral("/rest/v1/messages");
    hold.status = 0;
    hold.delayMs = 3000;
    _h->server().injectRequestFault(hold);
    test::DevServer::RequestFault refuse;
    refuse.method = QStringLiteral("POST");
    refuse.pathPrefix = failingPath;
    refuse.status = 500;
    refuse.message = QStringLiteral("сервер отказал");
    _h->server().injectRequestFault(refuse);

    state->composer().messageController()->setText(QStringLiteral("Текст в пути"));
    state->composer()._sendMessage().detach();
    QVERIFY(!timeline.messages().isEmpty());
    const QString textEntry = timeline.messages().last().id;
    QVERIFY(textEntry.startsWith(QStringLiteral("temp_")));
    // Another send's entry of the file kind is there too.
    Message fileEntry = timeline.messages().last().copyWith({.content = QStringLiteral("📎 a.txt"), .id = QStringLiteral("temp_file_1")});
    timeline.addPending(fileEntry);

    QTemporaryFile recording(QDir::tempPath() + QStringLiteral("/voice_message_XXXXXX.m4a"));
    QVERIFY(recording.open());
    recording.write(QByteArray(2048, '\x11'));
    recording.close();
    QSignalSpy settled(&state->voice(), &VoiceSender::sendSettled);
    state->voice().onRecordingComplete(recording.fileName());
    QVERIFY(timeline.messages().last().isVoice);
    QVERIFY(spinUntil([&] { return !settled.isEmpty(); }));
    QCOMPARE(settled.first().first().toBool(), false);
    const QString toast = _h->toast().value_or(QString());
    QVERIFY2(toast.startsWith(QStringLiteral("Ошибка отправки голосового: Exception: ")), qPrintable(toast));

    QStringList left;
    for (const Message& m : timeline.messages())
        if (m.id.startsWith(QStringLiteral("temp_")))
            left << m.id;
    QCOMPARE(left, QStringList({textEntry, QStringLiteral("temp_file_1")}));
    // The text send then ends well and its entry takes the row's id.
    QVERIFY(spinUntil([&] { return !timeline.contains(textEntry); }, 20'000));
    const auto sentText = std::find_if(timeline.messages().begin(), timeline.messages().end(),
                                       [](const Message& m) { return m.content == QStringLiteral("Текст в пути"); });
    QVERIFY(sentText != timeline.messages().end() && !sentText->id.startsWith(QStringLiteral("temp_")));
    QCOMPARE(voiceRows().size(), 0);
}

void VoiceMessageTest::sendWithoutSession()
{
    ChatScreenState* state = _screen->state();
    test::await(backend::BackendClient::instance().auth().signOut());
    const int before = int(state->timeline().messages().size());
    QSignalSpy settled(&state->voice(), &VoiceSender::sendSettled);
    state->voice().onRecordingComplete(QDir::tempPath() + QStringLiteral("/voice_message_1.m4a"));
    QVERIFY(spinUntil([&] { return !settled.isEmpty(); }));
    QCOMPARE(_h->toast(), std::optional<QString>(QStringLiteral("Ошибка отправки голосового: Exception: Нет сессии!")));
    QCOMPARE(int(state->timeline().messages().size()), before);
    QCOMPARE(_h->server().countRequests(QStringLiteral("POST"), QStringLiteral("/storage/v1/object")), 0);
}

void VoiceMessageTest::optimisticEntryAndTheReadingPosition_data()
{
    QTest::addColumn<QString>("send");
    QTest::addColumn<bool>("jumpsToNewest");
    QTest::newRow("voice recording keeps the offset") << QStringLiteral("voice") << false;
    QTest::newRow("file goes to the newest end") << QStringLiteral("file") << true;
    QTest::newRow("text goes to the newest end") << QStringLiteral("text") << true;
}

void VoiceMessageTest::optimisticEntryAndTheReadingPosition()
{
    QFETCH(QString, send);
    QFETCH(bool, jumpsToNewest);
    ChatScreenState* state = _screen->state();
    MessageTimeline& timeline = state->timeline();
    ScrollController* scroll = timeline.scrollController();
    // Fewer than a page, so scrolling up loads nothing that could move the list.
    _h->server().insertMessages(_chat.id, _h->peer().id, MessageTimeline::kPageSize - 1);
    test::await(timeline._loadMessages(false));
    QVERIFY(spinUntil([&] { return scroll->hasClients() && scroll->maxScrollExtent() > 250 && timeline.pendingTurns() == 0; }));
    // The user reads older messages, beyond the reach of the jump for live arrivals.
    const double reading = 200;
    scroll->jumpTo(reading);
    QCOMPARE(scroll->offset(), reading);

    // Where the list stands when the send's entry leaves it: the entry's own next-turn step
    // has run by then, and a reload after the send has not begun.
    QString entryId;
    std::optional<double> offsetWhenSent;
    QObject listening;
    connect(&timeline, &MessageTimeline::changed, &listening, [&] {
        if (entryId.isEmpty()) {
            for (const Message& m : timeline.messages())
                if (m.id.startsWith(QStringLiteral("temp_")))
                    entryId = m.id;
        } else if (!offsetWhenSent && !timeline.contains(entryId)) {
            offsetWhenSent = scroll->offset();
        }
    });

    QTemporaryDir dir;
    QTemporaryFile recording(QDir::tempPath() + QStringLiteral("/voice_message_XXXXXX.m4a"));
    QSignalSpy voiceSettled(&state->voice(), &VoiceSender::sendSettled);
    if (send == QLatin1String("voice")) {
        QVERIFY(recording.open());
        recording.write(QByteArray(2048, '\x11'));
        recording.close();
        state->voice().onRecordingComplete(recording.fileName());
        QVERIFY(spinUntil([&] { return !voiceSettled.isEmpty(); }));
        QCOMPARE(voiceSettled.first().first().toBool(), true);
    } else if (send == QLatin1String("file")) {
        const QString path = dir.filePath(QStringLiteral("заметки.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("notes") == 5);
        file.close();
        nelvik::test::answerFileDialogsWith(path);
        state->composer().attachments()->_sendFile().detach();
    } else {
        state->composer().messageController()->setText(QStringLiteral("Пока читаю старое"));
        state->composer()._sendMessage().detach();
    }
    QVERIFY(spinUntil([&] { return offsetWhenSent.has_value(); }));
    QVERIFY2(entryId.startsWith(send == QLatin1String("file") ? QStringLiteral("temp_file_") : QStringLiteral("temp_")), qPrintable(entryId));
    QCOMPARE(*offsetWhenSent, jumpsToNewest ? 0.0 : reading);
    QVERIFY(spinUntil([&] { return !timeline.isLoading() && timeline.pendingTurns() == 0; }));
}

QTEST_MAIN(VoiceMessageTest)
#include "voice_message_test.moc"
