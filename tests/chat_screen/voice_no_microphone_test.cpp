// The voice recorder on a desktop without a microphone: the sound server is out of reach
// (PULSE_SERVER names no server), so no input exists.

#include "chat_harness.h"

#include "nelvik/core/clock.h"
#include "nelvik/test/await.h"
#include "screens/chat/compose/voice_recorder.h"
#include "screens/chat/compose/voice_sender.h"
#include "toolkit/snack_bar.h"

#include <QSignalSpy>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;

class VoiceNoMicrophoneTest : public QObject {
    Q_OBJECT
private slots:
    void holdingShowsTheRefusalAndSendsNothing()
    {
        ChatHarness h;
        ChatScreen* screen = h.open(h.directChat());
        // The manual clock is installed process-wide, so the long-press delay and the snack bar's
        // lifetime pass only when the test calls advance.
        auto clock = std::make_shared<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        Clock::install(clock);
        auto* control = screen->findChild<VoiceRecorder*>(QStringLiteral("recordButton"));
        QVERIFY(control);
        QSignalSpy handedOver(control, &VoiceRecorder::recordingComplete);
        QSignalSpy sends(&screen->state()->voice(), &VoiceSender::sendSettled);

        QTest::mousePress(control, Qt::LeftButton, {}, control->rect().center());
        // Advancing by exactly the long-press delay turns the press into a hold. The recorder then
        // tries to start, finds no input, and shows the refusal instead.
        clock->advance(VoiceRecorder::longPressDelayMs());
        QVERIFY(test::spinUntil([&] { return SnackBar::current() != nullptr; }));
        QCOMPARE(SnackBar::current()->text(), QStringLiteral("Нет разрешения на запись микрофона"));
        // The phase is still Idle while the button is held, so the release below has no recording
        // to finish or hand over.
        QCOMPARE(control->state()->phase(), VoiceRecorderState::Phase::Idle);
        QTest::mouseRelease(control, Qt::LeftButton, {}, control->rect().center());

        QCOMPARE(control->state()->phase(), VoiceRecorderState::Phase::Idle);
        QCOMPARE(handedOver.count(), 0);
        QCOMPARE(sends.count(), 0);
        // The refusal is still shown after the release, because no time has passed on the manual
        // clock.
        QCOMPARE(SnackBar::current()->text(), QStringLiteral("Нет разрешения на запись микрофона"));
        // Shown for 4 s.
        clock->advance(SnackBar::kDurationMs);
        QVERIFY(!SnackBar::current());
        // Uninstalls the manual clock, so the process-wide clock does not stay frozen.
        Clock::install(nullptr);
    }
};

QTEST_MAIN(VoiceNoMicrophoneTest)
#include "voice_no_microphone_test.moc"
