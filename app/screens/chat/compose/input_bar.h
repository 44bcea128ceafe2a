#pragma once
// The input bar: attach button, the one-line compose field, the emoji button and the send or
// record control; in a blocked direct conversation only the "Разблокировать" button. The field
// and the composer's text controller follow each other both ways.

#include <QWidget>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace nelvik::app {

class BlockState;
class Composer;
class VoiceRecorder;

class InputBar : public QWidget {
    Q_OBJECT
public:
    InputBar(Composer* composer, BlockState* block, QWidget* parent = nullptr);

    QLineEdit* composeField() const { return _compose; }
    // The send or record control's recorder half; its recordingComplete() carries the file.
    VoiceRecorder* voiceRecorder() const { return _recordButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectField();
    // Each runs only on a change of what it shows.
    void refreshSendControl();
    void refreshReplyHint();
    void refreshEmojiButton();
    void refreshBlock();

    Composer* _composer;
    BlockState* _block;
    QPushButton* _unblockButton;
    QWidget* _inputRow;
    QLineEdit* _compose;
    QToolButton* _emojiButton;
    QToolButton* _sendButton;
    VoiceRecorder* _recordButton;
    bool _syncingCompose = false;
    int _shownHint = -1;  // 1 while the reply hint is shown, 0 the plain one
    int _shownPanel = -1; // 1 while the keyboard icon is shown, 0 the smiley
};

} // namespace nelvik::app
