// The voice playback bar with the real media player (GStreamer into the PulseAudio null sink),
// streaming recordings from the dev server's public URLs.

#include "viewers_harness.h"

#include "screens/chat/viewers/chat_viewers.h"
#include "widgets/media/audio_player_state.h"
#include "widgets/media/audio_player_widget.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <limits>
#include <memory>

using nelvik::app::AudioPlayerState;
using nelvik::app::AudioPlayerWidget;
using nelvik::app::ChatViewers;
using nelvik::test::ViewersHarness;
using nelvik::test::spinUntil;

namespace {
bool pulseRuns()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

// A sine tone as AAC in .m4a, as voice messages are recorded.
QByteArray tone(const QString& dir, double seconds, int frequency)
{
    const QString path = dir + QStringLiteral("/tone_%1_%2.m4a").arg(seconds).arg(frequency);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds), QStringLiteral("-c:a"),
                  QStringLiteral("aac"), path});
    if (!ffmpeg.waitForFinished(30'000) || ffmpeg.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class AudioPlayerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void format_data();
    void format();
    void sliderBeforeAndBeyondTheLength();
    void playsPausesAndSeeks();
    void clickOnTheTrackSeeksThere();
    void seekWhileTheRecordingLoadsIsKept();
    void endReturnsToTheStartAndPlaysAgain();
    void brokenRecordingsShowTheErrorView_data();
    void brokenRecordingsShowTheErrorView();
    void anotherVoiceMessageSwitchesTheBar();
    void tapOnTheBubbleOfTheOpenRecording();
    void closeStopsAndRemovesTheBar();

private:
    AudioPlayerWidget* openBar(const QUrl& url);

    std::unique_ptr<ViewersHarness> _h;
    std::unique_ptr<ChatViewers> _viewers;
    QTemporaryDir _dir;
    QUrl _long;  // 4 s
    QUrl _short; // 1 s
};

void AudioPlayerTest::initTestCase()
{
    if (!pulseRuns())
        QSKIP("needs the PulseAudio null sink of tests/support/with-services.sh");
    _h = std::make_unique<ViewersHarness>();
    const QByteArray longTone = tone(_dir.path(), 4, 440);
    const QByteArray shortTone = tone(_dir.path(), 1, 660);
    QVERIFY(!longTone.isEmpty() && !shortTone.isEmpty());
    _long = _h->server().putObject(QStringLiteral("voice_messages"), QStringLiteral("voice_messages/r1/voice_1.m4a"),
                                   longTone, QStringLiteral("audio/mp4"));
    _short = _h->server().putObject(QStringLiteral("voice_messages"), QStringLiteral("voice_messages/r1/voice_2.m4a"),
                                    shortTone, QStringLiteral("audio/mp4"));
}

void AudioPlayerTest::cleanupTestCase()
{
    _viewers.reset();
    _h.reset();
}

void AudioPlayerTest::init()
{
    _viewers.reset();
    _h->clearToast();
    QWidget* screen = _h->newScreen();
    _viewers = std::make_unique<ChatViewers>(screen);
}

AudioPlayerWidget* AudioPlayerTest::openBar(const QUrl& url)
{
    _viewers->openAudioPlayer(url);
    AudioPlayerWidget* bar = _viewers->audioPlayer();
    if (bar) {
        bar->resize(600, AudioPlayerWidget::kHeight);
        bar->show();
    }
    return bar;
}

void AudioPlayerTest::format_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0:00";
    QTest::newRow("5 s") << qint64(5'000) << "0:05";
    QTest::newRow("fraction truncated") << qint64(59'999) << "0:59";
    QTest::newRow("65 s") << qint64(65'000) << "1:05";
    QTest::newRow("10 min 3 s") << qint64(603'000) << "10:03";
}

void AudioPlayerTest::format()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(AudioPlayerState::format(ms), text);
}

void AudioPlayerTest::sliderBeforeAndBeyondTheLength()
{
    AudioPlayerWidget* bar = openBar(_long);
    QVERIFY(bar);
    AudioPlayerState& state = bar->state();
    // Before the player tells a length: 0 of 1, and "0:00" on the right.
    QCOMPARE(state.sliderMaximum(), 1);
    QCOMPARE(state.sliderValue(), 0);
    QCOMPARE(state.durationText(), QStringLiteral("0:00"));
    QVERIFY(spinUntil([&] { return state.isLoaded(); }));
    // A position reported past the length puts the slider at its end.
    emit state.player()->positionChanged(state.duration() + 5'000);
    QCOMPARE(state.sliderValue(), state.sliderMaximum());
}

void AudioPlayerTest::playsPausesAndSeeks()
{
    AudioPlayerWidget* bar = openBar(_long);
    AudioPlayerState& state = bar->state();
    QVERIFY(spinUntil([&] { return state.isLoaded() && state.isPlaying(); }));
    QVERIFY(std::abs(state.duration() - 4'000) < 300);
    QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("audioDuration"))->text(), QStringLiteral("0:04"));
    QVERIFY(spinUntil([&] { return state.position() > 200; }));

    auto* button = bar->findChild<QToolButton*>(QStringLiteral("audioPlayPause"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!state.isPlaying()); // the button flips at once
    QVERIFY(spinUntil([&] { return !state.player()->isPlaying(); }));

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(spinUntil([&] { return state.isPlaying() && state.player()->isPlaying(); }));

    // Dragging to 2 345.6 ms seeks to 2 345 ms (over HTTP ranges) and plays on from there. The
    // drag is made paused: playing, a busy machine could take the sound past any mark between
    // two looks.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(spinUntil([&] { return !state.player()->isPlaying(); }));
    state.seekTo(2'345.6);
    QVERIFY(spinUntil([&] { return state.position() == 2'345; }));
    qint64 lowestSincePlay = std::numeric_limits<qint64>::max();
    {
        QObject watch; // the recording ends with this scope, also when a check fails
        connect(&state, &AudioPlayerState::changed, &watch, [&] { lowestSincePlay = std::min(lowestSincePlay, state.position()); });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(spinUntil([&] { return state.player()->isPlaying() && state.position() > 2'400; }));
    }
    QVERIFY2(lowestSincePlay >= 2'300, qPrintable(QString::number(lowestSincePlay)));
    QVERIFY(_h->server().countRequests(QStringLiteral("GET"), QStringLiteral("/storage/v1/object/public/voice_messages/")) >= 1);
}

// A click on the track moves playback to the point clicked, not a step towards it.
void AudioPlayerTest::clickOnTheTrackSeeksThere()
{
    AudioPlayerWidget* bar = openBar(_long);
    AudioPlayerState& state = bar->state();
    QVERIFY(spinUntil([&] { return state.isLoaded() && state.isPlaying(); }));
    auto* button = bar->findChild<QToolButton*>(QStringLiteral("audioPlayPause"));
    QTest::mouseClick(button, Qt::LeftButton); // paused, so nothing moves on between two looks
    QVERIFY(spinUntil([&] { return !state.player()->isPlaying(); }));
    auto* slider = bar->findChild<QSlider*>(QStringLiteral("audioSlider"));
    QVERIFY(slider->width() > 100);
    const QPoint threeQuarters(slider->width() * 3 / 4, slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, {}, threeQuarters);
    const qint64 wanted = state.duration() * 3 / 4;
    // Within the handle's width of the point.
    const qint64 slack = state.duration() * 16 / slider->width();
    QVERIFY2(spinUntil([&] { return std::abs(state.player()->position() - wanted) < slack; }),
             qPrintable(QStringLiteral("%1 for %2").arg(state.player()->position()).arg(wanted)));
    QVERIFY(std::abs(slider->value() - wanted) < slack);
    QVERIFY(!state.isPlaying());
}

// A seek asked before the media can seek (its download held back longer than the back end waits
// for the pipeline) is made once it can, not dropped: playback begins where it was put.
void AudioPlayerTest::seekWhileTheRecordingLoadsIsKept()
{
    _h->server().delayRequests(QStringLiteral("GET"), QStringLiteral("/storage/v1/object/public/voice_messages/"), 2'500);
    AudioPlayerWidget* bar = openBar(_long);
    AudioPlayerState& state = bar->state();
    QVERIFY(!state.isLoaded());
    state.seekTo(3'000);
    qint64 lowestWhilePlaying = std::numeric_limits<qint64>::max();
    {
        QObject watch;
        connect(&state, &AudioPlayerState::changed, &watch, [&] {
            if (state.player() && state.player()->isPlaying())
                lowestWhilePlaying = std::min(lowestWhilePlaying, state.position());
        });
        QVERIFY(spinUntil([&] { return state.player()->isPlaying() && state.position() > 3'000; }));
    }
    QVERIFY2(lowestWhilePlaying >= 2'900, qPrintable(QString::number(lowestWhilePlaying)));
}

void AudioPlayerTest::endReturnsToTheStartAndPlaysAgain()
{
    AudioPlayerWidget* bar = openBar(_short);
    AudioPlayerState& state = bar->state();
    // The one-second sound can play out between two looks on a busy machine: what it went
    // through is recorded as it happens.
    bool played = state.isPlaying();
    {
        QObject watch;
        connect(&state, &AudioPlayerState::changed, &watch, [&] { played = played || state.isPlaying(); });
        QVERIFY(spinUntil([&] { return played && !state.isPlaying() && state.isLoaded() && state.position() == 0; }));
    }
    QCOMPARE(state.positionText(), QStringLiteral("0:00"));
    // After the end, a drop on the slider moves playback there and it stays.
    state.seekTo(600);
    // Once the bar has taken in the new position, a reaction to it would have begun.
    QVERIFY(spinUntil([&] {
        return std::abs(state.player()->position() - 600) < 150 && std::abs(state.position() - 600) < 150;
    }));
    QVERIFY(!state.isPlaying());
    QVERIFY(!state.player()->isPlaying());
    QVERIFY(std::abs(state.player()->position() - 600) < 150);
    // A tap on play goes on from there (to the end, where it is back at the start).
    qint64 highestWhilePlaying = 0;
    qint64 lowestSincePlay = std::numeric_limits<qint64>::max();
    {
        QObject watch;
        connect(&state, &AudioPlayerState::changed, &watch, [&] {
            if (state.player() && state.player()->isPlaying()) {
                highestWhilePlaying = std::max(highestWhilePlaying, state.position());
                lowestSincePlay = std::min(lowestSincePlay, state.position());
            }
        });
        QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("audioPlayPause")), Qt::LeftButton);
        QVERIFY(spinUntil([&] { return highestWhilePlaying > 600; }));
    }
    QVERIFY2(lowestSincePlay >= 450, qPrintable(QString::number(lowestSincePlay)));
}

void AudioPlayerTest::brokenRecordingsShowTheErrorView_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("does not decode") << "garbage";
    QTest::newRow("404") << "missing";
}

void AudioPlayerTest::brokenRecordingsShowTheErrorView()
{
    QFETCH(QString, kind);
    QUrl url = _h->server().baseUrl();
    url.setPath(QStringLiteral("/storage/v1/object/public/voice_messages/voice_messages/r1/none.m4a"));
    if (kind == QLatin1String("garbage"))
        url = _h->server().putObject(QStringLiteral("voice_messages"), QStringLiteral("voice_messages/r1/bad.m4a"),
                                     QByteArray("this is no sound at all ").repeated(400), QStringLiteral("audio/mp4"));
    AudioPlayerWidget* bar = openBar(url);
    AudioPlayerState& state = bar->state();
    QVERIFY(spinUntil([&] { return state.hasError(); }));
    QVERIFY(spinUntil([&] { return _h->toast().has_value(); }));
    QVERIFY2(_h->toast()->startsWith(QStringLiteral("Не удалось загрузить голосовое: Exception: "))
                 || _h->toast()->startsWith(QStringLiteral("Ошибка воспроизведения: ")),
             qPrintable(*_h->toast()));
    auto* errorClose = bar->findChild<QToolButton*>(QStringLiteral("audioErrorClose"));
    QVERIFY(errorClose->isVisible());
    QTest::mouseClick(errorClose, Qt::LeftButton);
    QVERIFY(!_viewers->audioPlayer());
    QVERIFY(!_viewers->currentAudioUrl());
}

void AudioPlayerTest::anotherVoiceMessageSwitchesTheBar()
{
    AudioPlayerWidget* bar = openBar(_long);
    AudioPlayerState& state = bar->state();
    QVERIFY(spinUntil([&] { return state.isPlaying() && std::abs(state.duration() - 4'000) < 300; }));
    nelvik::plugins::MediaPlayer* first = state.player();
    _viewers->openAudioPlayer(_short);
    QCOMPARE(_viewers->audioPlayer(), bar); // the same bar, a new recording
    QCOMPARE(_viewers->currentAudioUrl(), std::optional<QUrl>(_short));
    QCOMPARE(state.url(), _short);
    QVERIFY(state.player() != first);
    QVERIFY(spinUntil([&] { return state.isLoaded() && std::abs(state.duration() - 1'000) < 300; }));
    QVERIFY(spinUntil([&] { return state.isPlaying(); }));
}

// A tap on the voice bubble of the recording the bar holds is a tap on the bar's button: it
// plays the recording again after its end, and pauses it while it plays. What plays is told,
// so that its bubble can show it.
void AudioPlayerTest::tapOnTheBubbleOfTheOpenRecording()
{
    AudioPlayerWidget* bar = openBar(_short);
    AudioPlayerState& state = bar->state();
    bool played = state.isPlaying();
    QUrl toldWhilePlaying;
    {
        QObject watch;
        connect(&state, &AudioPlayerState::changed, &watch, [&] {
            played = played || state.isPlaying();
            if (state.isPlaying())
                toldWhilePlaying = _viewers->playingAudioUrl();
        });
        QVERIFY(spinUntil([&] { return played && !state.isPlaying() && state.isLoaded() && state.position() == 0; }));
    }
    QCOMPARE(toldWhilePlaying, _short);
    QCOMPARE(_viewers->playingAudioUrl(), QUrl());

    _viewers->openAudioPlayer(_short); // the bubble's tap after the end
    QCOMPARE(_viewers->audioPlayer(), bar);
    QVERIFY(spinUntil([&] { return state.isPlaying() && state.player()->isPlaying(); }));
    QCOMPARE(_viewers->playingAudioUrl(), _short);
    // While it plays (the longer one: the short one could end between two looks).
    _viewers->openAudioPlayer(_long);
    QVERIFY(spinUntil([&] { return state.isPlaying() && state.player()->isPlaying(); }));
    QCOMPARE(_viewers->playingAudioUrl(), _long);
    _viewers->openAudioPlayer(_long);
    QVERIFY(!state.isPlaying());
    QVERIFY(spinUntil([&] { return !state.player()->isPlaying(); }));
    QCOMPARE(_viewers->playingAudioUrl(), QUrl());
}

void AudioPlayerTest::closeStopsAndRemovesTheBar()
{
    AudioPlayerWidget* bar = openBar(_long);
    AudioPlayerState& state = bar->state();
    QVERIFY(spinUntil([&] { return state.player()->isPlaying(); }));
    nelvik::plugins::MediaPlayer* player = state.player();
    QPointer<AudioPlayerWidget> watched(bar);
    QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("audioClose")), Qt::LeftButton);
    QVERIFY(!player->isPlaying());
    QVERIFY(!_viewers->audioPlayer());
    QVERIFY(spinUntil([&] { return watched.isNull(); }));
}

QTEST_MAIN(AudioPlayerTest)
#include "audio_player_test.moc"
