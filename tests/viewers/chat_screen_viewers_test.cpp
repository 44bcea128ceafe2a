// The conversation screen's taps reach the viewers: the voice bar takes its slot under the
// header and its close clears the screen's flags; files and links go through the launcher.

#include "chat_harness.h"

#include "screens/chat/chat_screen.h"
#include "screens/chat/chat_screen_state.h"
#include "screens/chat/viewers/chat_viewers.h"
#include "widgets/media/audio_player_state.h"
#include "widgets/media/audio_player_widget.h"

#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using nelvik::app::AudioPlayerWidget;
using nelvik::app::ChatScreen;
using nelvik::test::ChatHarness;
using nelvik::test::spinUntil;

class ChatScreenViewersTest : public QObject {
    Q_OBJECT
private slots:
    void voiceBarOpensUnderTheHeaderAndCloses();
    void stateWithoutAScreenOnlyKeepsTheFlags();
};

void ChatScreenViewersTest::voiceBarOpensUnderTheHeaderAndCloses()
{
    ChatHarness h;
    ChatScreen* screen = h.open(h.directChat());
    auto* state = screen->state();
    const QString url = h.server().baseUrl().toString() + QStringLiteral("/storage/v1/object/public/voice_messages/x.m4a");
    state->_openAudioPlayer(url);
    QVERIFY(state->showAudioPlayer());
    QCOMPARE(state->currentAudioUrl(), std::optional<QString>(url));
    AudioPlayerWidget* bar = state->viewers()->audioPlayer();
    QVERIFY(bar);
    auto* column = qobject_cast<QVBoxLayout*>(screen->layout());
    QVERIFY(column);
    QCOMPARE(column->indexOf(bar), 1);

    // Another voice message switches the same bar.
    const QString other = url + QStringLiteral("?v=2");
    state->_openAudioPlayer(other);
    QCOMPARE(state->viewers()->audioPlayer(), bar);
    QCOMPARE(bar->state().url(), QUrl(other));

    // The missing recording ends in the error view; its close clears the screen's flags.
    QVERIFY(spinUntil([&] { return bar->state().hasError(); }));
    QPointer<AudioPlayerWidget> watched(bar);
    QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("audioErrorClose")), Qt::LeftButton);
    QVERIFY(!state->showAudioPlayer());
    QVERIFY(!state->currentAudioUrl());
    QVERIFY(spinUntil([&] { return watched.isNull(); }));
}

void ChatScreenViewersTest::stateWithoutAScreenOnlyKeepsTheFlags()
{
    ChatHarness h;
    auto state = h.state(h.directChat());
    state->_openAudioPlayer(QStringLiteral("http://127.0.0.1:9/v.m4a"));
    QVERIFY(state->showAudioPlayer());
    QVERIFY(!state->viewers());
    state->_hideAudioPlayer();
    QVERIFY(!state->showAudioPlayer());
    QVERIFY(!state->currentAudioUrl());
}

QTEST_MAIN(ChatScreenViewersTest)
#include "chat_screen_viewers_test.moc"
