// Short sounds, the voice player and the recorder through the PulseAudio null sink of
// tests/support/with-services.sh (its monitor is the default input).

#include "nelvik/test/await.h"

#include "audio_recorder/gst_audio_recorder.h"
#include "media_audio_runtime/qt_media_player.h"
#include "short_sound/media_short_sound_player.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace nelvik;
using namespace nelvik::test;
using namespace std::chrono_literals;

namespace {
// Whether a library whose file name contains `name` is mapped into this process.
bool maps(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Whether the sound server has a playback stream of this process now.
bool serverPlaysForThisProcess()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(30'000))
        return false;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    return pactl.readAllStandardOutput().contains("application.process.id = \"" + pid + "\"");
}
} // namespace

namespace {
QString assetPath(const QString& relative)
{
    return QDir(qEnvironmentVariable("NELVIK_SOURCE_DIR")).filePath(QStringLiteral("assets/") + relative);
}

bool pulseRuns()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

// The first audio stream of a file as ffprobe sees it, and the container's duration.
QJsonObject probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                                              QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"), path});
    if (!ffprobe.waitForFinished(10000) || ffprobe.exitCode() != 0) {
        qWarning() << "ffprobe:" << ffprobe.readAllStandardError();
        return {};
    }
    const QJsonObject all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    QJsonObject stream = all.value(QStringLiteral("streams")).toArray().first().toObject();
    stream.insert(QStringLiteral("format_duration"), all.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    stream.insert(QStringLiteral("format_name"), all.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")));
    return stream;
}

// How many seconds of a recording carry sound: 10 ms windows of the decoded mono signal whose
// level stands clearly above the null sink's silence.
double soundSeconds(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"),
                                            QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(30'000) || ffmpeg.exitCode() != 0)
        return -1;
    const QByteArray pcm = ffmpeg.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    constexpr qsizetype window = 160;
    int loud = 0;
    for (qsizetype start = 0; start + window <= count; start += window) {
        double energy = 0;
        for (qsizetype i = start; i < start + window; ++i)
            energy += double(samples[i]) * samples[i];
        if (std::sqrt(energy / window) > 1000)
            ++loud;
    }
    return loud * 0.01;
}

// A 440 Hz tone of `seconds` at half scale, as a WAV file that paplay plays into the sink.
bool writeTone(const QString& path, double seconds)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                      QStringLiteral("2"), path, QStringLiteral("synth"), QString::number(seconds),
                                      QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")});
    return sox.waitForFinished(30'000) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
}
} // namespace

class MediaTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    QString _voice; // a 1.5 s AAC .m4a made by ffmpeg

private slots:
    void initTestCase()
    {
        if (!pulseRuns())
            QSKIP("needs the PulseAudio null sink of tests/support/with-services.sh");
        _voice = _dir.filePath(QStringLiteral("voice.m4a"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1.5"), QStringLiteral("-c:a"),
                                                QStringLiteral("aac"), _voice});
        QVERIFY(ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0);
    }

    void playsTheAppSounds_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::addColumn<int>("expectedMs");
        QTest::newRow("sent") << QStringLiteral("sounds/send_message.mp3") << 392;
        QTest::newRow("arrived") << QStringLiteral("sounds/message_here.mp3") << 627;
    }
    void playsTheAppSounds()
    {
        QFETCH(QString, asset);
        QFETCH(int, expectedMs);
        const bool pipelineBefore = maps("libgstreamer-1.0") || maps("libavcodec");
        plugins::MediaShortSoundPlayer sounds;
        await(sounds.play(assetPath(asset)));
        // Again while it still sounds: the file's output starts it anew.
        await(sounds.play(assetPath(asset)));
        // Played by the sound server: each round plays it anew, however late pactl comes.
        QVERIFY(spinUntil([&] {
            await(sounds.play(assetPath(asset)));
            return serverPlaysForThisProcess();
        }));
        // Decoded by mpg123 and handed to the server: GStreamer (with Qt Multimedia's video and
        // GL half) or libav would cost 15-45 MB at the first message sound. (Known only while
        // nothing earlier in this process loaded them.)
        if (!pipelineBefore)
            QVERIFY2(!maps("libgstreamer-1.0") && !maps("libavcodec"), "an app sound brought a media pipeline into the process");
        const auto length = await(sounds.duration(assetPath(asset)));
        QVERIFY(length.has_value());
        QVERIFY2(qAbs(int(length->count()) - expectedMs) < 80, qPrintable(QString::number(length->count())));
    }

    void shortSoundsRefuseBadFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("missing") << QStringLiteral("nowhere.mp3") << QStringLiteral("Звуковой файл не найден: nowhere.mp3");
        QTest::newRow("not audio") << QStringLiteral("notes.mp3") << QStringLiteral("Не удалось прочитать звуковой файл");
        QTest::newRow("empty path") << QString() << QStringLiteral("Звуковой файл не найден");
    }
    void shortSoundsRefuseBadFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, messageStart);
        QFile notes(_dir.filePath(QStringLiteral("notes.mp3")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("plain text, no audio here\n");
        notes.close();
        const QString path = file.isEmpty() ? QString() : _dir.filePath(file);
        plugins::MediaShortSoundPlayer sounds(5000);
        QVERIFY2(failureOf(sounds.duration(path)).startsWith(messageStart), qPrintable(failureOf(sounds.duration(path))));
        QVERIFY(failureOf(sounds.play(path)).startsWith(messageStart));
        // A file that failed is not kept as failed: it is tried anew, and fails alike.
        QVERIFY(failureOf(sounds.play(path)).startsWith(messageStart));
    }

    void playerPlaysToTheEnd()
    {
        plugins::QtMediaPlayer player;
        QSignalSpy durations(&player, &plugins::MediaPlayer::durationChanged);
        QSignalSpy positions(&player, &plugins::MediaPlayer::positionChanged);
        QSignalSpy playing(&player, &plugins::MediaPlayer::playingChanged);
        QSignalSpy completed(&player, &plugins::MediaPlayer::completed);
        QSignalSpy errors(&player, &plugins::MediaPlayer::errorOccurred);

        await(player.open(QUrl::fromLocalFile(_voice)));
        QVERIFY(spinUntil([&] { return completed.count() == 1; }));
        QVERIFY(!durations.isEmpty());
        QVERIFY(qAbs(durations.last().first().toLongLong() - 1500) < 150);
        QVERIFY(positions.count() >= 2);
        QVERIFY(playing.first().first().toBool());
        QVERIFY(!playing.last().first().toBool());
        QCOMPARE(errors.count(), 0);

        // After the end, a seek and a play start again from that point, and a play alone from
        // the start. The media loaded anew for such a run tells no length or position of its own.
        const auto lowestPosition = [&] {
            qint64 lowest = std::numeric_limits<qint64>::max();
            for (const QList<QVariant>& change : std::as_const(positions))
                lowest = std::min(lowest, change.first().toLongLong());
            return lowest;
        };
        durations.clear();
        positions.clear();
        await(player.seek(1000));
        await(player.play());
        QVERIFY(spinUntil([&] { return completed.count() == 2; }));
        QCOMPARE(lowestPosition(), 1000);
        QVERIFY(durations.isEmpty());
        QCOMPARE(errors.count(), 0);

        positions.clear();
        await(player.play());
        QVERIFY(spinUntil([&] { return completed.count() == 3; }));
        QVERIFY2(lowestPosition() < 300, qPrintable(QString::number(lowestPosition())));
        QVERIFY(durations.isEmpty());
    }

    void playerStreamsOverHttp()
    {
        QHttpServer server;
        const QString voice = _voice;
        server.route(QStringLiteral("/voice/<arg>"), [voice](const QString& name) {
            if (name != QLatin1String("v.m4a"))
                return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
            QFile file(voice);
            file.open(QIODevice::ReadOnly);
            return QHttpServerResponse(QByteArrayLiteral("audio/mp4"), file.readAll());
        });
        const int port = server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port > 0);
        const QString base = QStringLiteral("http://127.0.0.1:%1/voice/").arg(port);

        plugins::QtMediaPlayer player;
        QSignalSpy completed(&player, &plugins::MediaPlayer::completed);
        await(player.open(QUrl(base + QStringLiteral("v.m4a"))));
        QVERIFY(spinUntil([&] { return completed.count() == 1; }));
        QVERIFY(qAbs(player.duration() - 1500) < 150);

        plugins::QtMediaPlayer missing;
        QVERIFY(!failureOf(missing.open(QUrl(base + QStringLiteral("gone.m4a")))).isEmpty());
    }

    void playerPausesSeeksAndStops()
    {
        plugins::QtMediaPlayer player;
        await(player.open(QUrl::fromLocalFile(_voice)));
        QVERIFY(spinUntil([&] { return player.isPlaying(); }));
        await(player.pause());
        QVERIFY(spinUntil([&] { return !player.isPlaying(); }));
        await(player.seek(700));
        QVERIFY(spinUntil([&] { return qAbs(player.position() - 700) < 100; }));

        // A stop reads as the start at once; the next play starts from there.
        QSignalSpy positions(&player, &plugins::MediaPlayer::positionChanged);
        await(player.stop());
        QCOMPARE(player.position(), 0);
        QCOMPARE(positions.count(), 1);
        QCOMPARE(positions.first().first().toLongLong(), 0);
        positions.clear();
        await(player.play());
        QVERIFY(spinUntil([&] { return player.isPlaying() && !positions.isEmpty(); }));
        QVERIFY2(positions.first().first().toLongLong() < 600, qPrintable(QString::number(positions.first().first().toLongLong())));

        // A stopped player opened anew tells where the new media plays.
        await(player.stop());
        await(player.open(QUrl::fromLocalFile(_voice)));
        QVERIFY(spinUntil([&] { return player.position() > 0; }));
    }

    void playerRefusesWhatItMustNotOpen_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://example.org/v.m4a")) << QStringLiteral("Неподдерживаемая ссылка на запись: ftp");
        QTest::newRow("javascript") << QUrl(QStringLiteral("javascript:alert(1)")) << QStringLiteral("Неподдерживаемая ссылка на запись: javascript");
        QTest::newRow("relative path") << QUrl(QStringLiteral("voice.m4a")) << QStringLiteral("Неподдерживаемая ссылка на запись");
        QTest::newRow("http without host") << QUrl(QStringLiteral("http:///v.m4a")) << QStringLiteral("Неверная ссылка на запись");
        QTest::newRow("missing file") << QUrl::fromLocalFile(QStringLiteral("/nonexistent/v.m4a")) << QStringLiteral("Файл записи не найден: v.m4a");
    }
    void playerRefusesWhatItMustNotOpen()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, messageStart);
        plugins::QtMediaPlayer player;
        const QString failure = failureOf(player.open(url));
        QVERIFY2(failure.startsWith(messageStart), qPrintable(failure));
    }

    void playerReportsUnloadableMedia()
    {
        const QString junk = _dir.filePath(QStringLiteral("junk.m4a"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
        file.close();
        plugins::QtMediaPlayer player;
        QSignalSpy errors(&player, &plugins::MediaPlayer::errorOccurred);
        QVERIFY(!failureOf(player.open(QUrl::fromLocalFile(junk))).isEmpty());
        // The open's failure reaches its caller once, not also as a playback error.
        QCOMPARE(errors.count(), 0);
    }

    void recordsAacLcAtTheExactPath()
    {
        plugins::GstAudioRecorder recorder;
        QVERIFY(await(recorder.hasPermission()));
        const QString path = _dir.filePath(QStringLiteral("voice_message_%1.m4a").arg(QDateTime::currentMSecsSinceEpoch()));
        QSignalSpy interrupted(&recorder, &plugins::AudioRecorder::errorOccurred);
        await(recorder.start(plugins::RecordConfig{}, path));
        QVERIFY(recorder.isRecording());
        // A second of sound, however long the loaded machine takes to deliver it.
        QVERIFY(spinUntil([&] { return recorder.recordedMs() >= 1000 || !interrupted.isEmpty(); }));
        QVERIFY2(interrupted.isEmpty(), qPrintable(interrupted.value(0).value(0).toString()));
        QCOMPARE(await(recorder.stop()), std::optional<QString>(path));
        QVERIFY(!recorder.isRecording());

        const QJsonObject stream = probe(path);
        QCOMPARE(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        QCOMPARE(stream.value(QStringLiteral("profile")).toString(), QStringLiteral("LC"));
        QCOMPARE(stream.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("44100"));
        QCOMPARE(stream.value(QStringLiteral("channels")).toInt(), 2);
        QVERIFY(stream.value(QStringLiteral("format_name")).toString().contains(QStringLiteral("mp4")));
        const double seconds = stream.value(QStringLiteral("format_duration")).toString().toDouble();
        QVERIFY2(seconds > 0.7 && seconds < 2.0, qPrintable(QString::number(seconds)));
        // Nothing is left beside it, and the file plays.
        QCOMPARE(QDir(_dir.path()).entryList({QStringLiteral("voice_message_*")}), QStringList({QFileInfo(path).fileName()}));
        plugins::MediaShortSoundPlayer sounds;
        QVERIFY(await(sounds.duration(path)).has_value());
    }

    // What a user does on a fresh start of the program: press, wait for the control to say it
    // records, speak for three seconds, let go. Everything said after the recorder reported that
    // it records must be in the file, also in the process's first recording.
    void firstRecordingOfAProcessKeepsAllItHeard()
    {
        const QString tone = _dir.filePath(QStringLiteral("tone3s.wav"));
        QVERIFY(writeTone(tone, 3.0));
        const QString path = _dir.filePath(QStringLiteral("voice_message_first.m4a"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--record-tone"), tone, path});
        QVERIFY(child.waitForFinished(150'000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
        const double heard = soundSeconds(path);
        qInfo("%.2f s of the tone heard", heard);
        QVERIFY2(heard >= 2.8, qPrintable(QStringLiteral("%1 s of the 3 s tone in the recording").arg(heard)));
    }

    // The sound server going away (restarted, or the microphone's stream ended) ends the
    // recording: it is told at once, the next stop fails with the reason, and neither the file
    // nor its unfinished work file is left behind. The server is one of the test's own.
    void recordingCutByTheSoundServerFailsItsStop()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("no pulseaudio to run a sound server of the test's own");
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString socket = runtime.filePath(QStringLiteral("native"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), runtime.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        QProcess server;
        server.setProcessEnvironment(environment);
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=false"),
                      QStringLiteral("--load=module-null-sink sink_name=cut"),
                      QStringLiteral("--load=module-native-protocol-unix socket=") + socket});
        QVERIFY(server.waitForStarted(30'000));
        QVERIFY(spinUntil([&] { return QFileInfo::exists(socket) || server.state() == QProcess::NotRunning; }));
        QVERIFY2(server.state() == QProcess::Running, server.readAllStandardError().constData());

        const QString path = _dir.filePath(QStringLiteral("voice_message_cut.m4a"));
        QProcess child;
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--record-until-cut"), path});
        QVERIFY(spinUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 150'000));
        QCOMPARE(child.readLine(), QByteArray("recording\n"));
        server.kill();
        QVERIFY(server.waitForFinished(30'000));
        QVERIFY(child.waitForFinished(150'000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
        QCOMPARE(QDir(_dir.path()).entryList({QStringLiteral("voice_message_cut*")}), QStringList());
    }

    void recorderStopWithoutStartAndBadPath()
    {
        plugins::GstAudioRecorder recorder;
        QCOMPARE(await(recorder.stop()), std::nullopt);
        const QString failure = failureOf(recorder.start(plugins::RecordConfig{}, QStringLiteral("/nonexistent/dir/v.m4a")));
        QVERIFY2(failure.startsWith(QStringLiteral("Папка для записи не найдена")), qPrintable(failure));
        QVERIFY(!recorder.isRecording());
    }

    // A process that used Qt Multimedia ends before the library's own teardown (see
    // media_exit.h); it must still end with its own exit code and with all it wrote.
    void aProcessThatPlayedEndsWithItsExitCodeAndOutput_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("success") << 0;
        QTest::newRow("failure") << 3;
    }
    void aProcessThatPlayedEndsWithItsExitCodeAndOutput()
    {
        QFETCH(int, code);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--play-and-exit"), QString::number(code)});
        QVERIFY(child.waitForFinished(60'000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), code);
        // stdout is a pipe here, so the line sits in the stream's buffer until the exit.
        QCOMPARE(child.readAllStandardOutput(), QByteArray("played\n"));
    }
};

// The child of aProcessThatPlayedEndsWithItsExitCodeAndOutput: plays one sound, writes a line
// and returns `code` from main.
int playAndExit(int code)
{
    plugins::MediaShortSoundPlayer sounds;
    await(sounds.play(assetPath(QStringLiteral("sounds/send_message.mp3"))));
    std::fputs("played\n", stdout);
    return code;
}

// The recording children's bound on every wait: a start on a machine loaded by an instrumented
// build beside other tests can pass the recorder's usual 10 s and the tests' usual 30 s.
constexpr int kChildBoundMs = 120'000;

// The child of firstRecordingOfAProcessKeepsAllItHeard: the first recording of a fresh process.
// Once the recorder says it records, the tone plays into the sink; when it has played out and
// the recorder has taken in a moment more, the recording stops.
int recordTone(const QString& tone, const QString& path)
{
    // This only asks what is kept once it records, however long the start took.
    plugins::GstAudioRecorder recorder(nullptr, kChildBoundMs);
    if (!await(recorder.hasPermission(), kChildBoundMs))
        return 4;
    try {
        await(recorder.start(plugins::RecordConfig{}, path), kChildBoundMs);
    } catch (const std::exception& e) {
        std::printf("no recording: %s\n", e.what());
        return 3;
    }
    QProcess paplay;
    paplay.start(QStringLiteral("paplay"), {tone});
    if (!paplay.waitForStarted(30'000) || !spinUntil([&] { return paplay.state() == QProcess::NotRunning; }, 60'000)
        || paplay.exitCode() != 0)
        return 5;
    const qint64 playedOutAt = recorder.recordedMs();
    if (!spinUntil([&] { return !recorder.isRecording() || recorder.recordedMs() >= playedOutAt + 400; }, 30'000))
        return 6;
    const auto written = await(recorder.stop(), kChildBoundMs);
    std::printf("recorded %lld ms\n", static_cast<long long>(playedOutAt));
    return written == path ? 0 : 7;
}

// The child of recordingCutByTheSoundServerFailsItsStop: records until the sound server goes.
int recordUntilCut(const QString& path)
{
    plugins::GstAudioRecorder recorder(nullptr, kChildBoundMs);
    QSignalSpy interrupted(&recorder, &plugins::AudioRecorder::errorOccurred);
    try {
        await(recorder.start(plugins::RecordConfig{}, path), kChildBoundMs);
    } catch (const std::exception& e) {
        std::printf("no recording: %s\n", e.what());
        return 3;
    }
    std::printf("recording\n");
    std::fflush(stdout);
    if (!spinUntil([&] { return !interrupted.isEmpty(); }, 60'000))
        return 4;
    if (recorder.isRecording() || recorder.recordedMs() != 0)
        return 5;
    const QString failure = failureOf(recorder.stop(), kChildBoundMs);
    if (!failure.startsWith(QStringLiteral("Не удалось завершить запись: "))) {
        std::printf("stop: %s\n", qPrintable(failure));
        return 6;
    }
    return 0;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--play-and-exit")
        return playAndExit(QByteArray(argv[2]).toInt());
    if (argc == 3 && QByteArray(argv[1]) == "--record-until-cut")
        return recordUntilCut(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && QByteArray(argv[1]) == "--record-tone")
        return recordTone(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    MediaTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "media_test.moc"
