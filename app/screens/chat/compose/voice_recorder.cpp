/*
 * Draws the round record button and turns mouse input into calls on a VoiceRecorderState that it
 * creates and destroys through setActive. A press starts a clock timer; if it fires while the
 * press is held, the long press begins and the release ends it. Moving past the drag distance
 * before that cancels the press. A hands-free recording ends on the next click instead. The
 * state's changed signal drives a fade that blends the circle from idle to red and, past halfway,
 * swaps in the filled microphone.
 */
#include "screens/chat/compose/voice_recorder.h"
#include "screens/chat/chat_palette.h"

#include "nelvik/core/clock.h"
#include "toolkit/animation_controller.h"
#include "toolkit/snack_bar.h"
#include "widgets/message_bubble/bubble_icons.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

namespace nelvik::app {

namespace {
const QColor& kIdleGround = chat_palette::kRecorderIdleGround;
const QColor& kRecordingGround = chat_palette::kRed;
const QColor& kIdleInk = chat_palette::kRecorderIdleInk;

QColor mix(const QColor& from, const QColor& to, double t)
{
    // Linear blend per channel: t = 0 gives from, 1 gives to, 0.5 the midpoint; the result is
    // always opaque.
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}
} // namespace

VoiceRecorder::VoiceRecorder(VoiceRecorderState::Sources sources, QWidget* parent)
    : QWidget(parent), _sources(std::move(sources)), _fade(new AnimationController(kFadeMs, this))
{
    setObjectName(QStringLiteral("recordButton"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Голосовое сообщение"));
    connect(_fade, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    // The state is made at once, so a new control is in use until setActive(false).
    makeState();
}

VoiceRecorder::~VoiceRecorder()
{
    // Stops any pending long-press timer before the widget goes.
    cancelPress();
}

int VoiceRecorder::longPressDelayMs()
{
    return QGuiApplication::styleHints()->mousePressAndHoldInterval();
}

void VoiceRecorder::setActive(bool active)
{
    if (active)
        makeState();
    else
        releaseState();
    setVisible(active);
}

void VoiceRecorder::makeState()
{
    if (_state)
        return;
    _state = new VoiceRecorderState(_sources, this);
    connect(_state, &VoiceRecorderState::changed, this, &VoiceRecorder::onStateChanged);
    connect(_state, &VoiceRecorderState::recordingComplete, this, &VoiceRecorder::recordingComplete);
    connect(_state, &VoiceRecorderState::snackBarRequested, this, [this](const QString& text) {
        // Messages are shown only while the control is visible.
        if (isVisible())
            SnackBar::show(this, text);
    });
}

void VoiceRecorder::releaseState()
{
    cancelPress();
    if (!_state)
        return;
    // Deleted now, not later: its recorder is handed to the release at once and no signal of
    // it can come after this.
    delete _state;
    _state = nullptr;
    // Reset to idle, so a later state starts on the idle circle.
    _fade->stop();
    _fade->setValue(0.0);
}

void VoiceRecorder::startHandsFree()
{
    if (_state && isVisible())
        _state->startHandsFree();
}

void VoiceRecorder::onStateChanged()
{
    if (!_state)
        return;
    const bool recording = _state->isRecording();
    // Checking the status keeps a fade that is already heading the right way from restarting.
    if (recording && _fade->value() < 1.0 && _fade->status() != AnimationController::Status::Forward)
        _fade->forward();
    else if (!recording && _fade->value() > 0.0 && _fade->status() != AnimationController::Status::Reverse)
        _fade->reverse();
    update();
}

void VoiceRecorder::cancelPress()
{
    // 0 means no timer is pending.
    if (_pressTimer != 0)
        Clock::instance().cancel(_pressTimer);
    _pressTimer = 0;
    _pressed = false;
    _longPressActive = false;
}

void VoiceRecorder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_state) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    cancelPress();
    _pressed = true;
    _pressAt = event->position().toPoint();
    if (_state->isHandsFree())
        return; // this click ends the hands-free recording on release
    // The lambda checks _pressed and _state again, because a release or setActive(false) can come
    // before the delay ends.
    _pressTimer = Clock::instance().singleShot(longPressDelayMs(), this, [this] {
        _pressTimer = 0;
        if (!_pressed || !_state)
            return;
        _longPressActive = true;
        _state->onLongPressStart();
    });
}

void VoiceRecorder::mouseMoveEvent(QMouseEvent* event)
{
    // Moving away before the delay is over is no long press.
    if (_pressed && !_longPressActive && _pressTimer != 0
        && (event->position().toPoint() - _pressAt).manhattanLength() > QApplication::startDragDistance()) {
        cancelPress();
        if (_state)
            _state->onLongPressCancel();
    }
    event->accept();
}

void VoiceRecorder::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Read before cancelPress resets it.
    const bool longPress = _longPressActive;
    cancelPress();
    if (!_state)
        return;
    if (longPress)
        _state->onLongPressEnd();
    else if (_state->isHandsFree())
        _state->_stopRecording().detach();
}

void VoiceRecorder::hideEvent(QHideEvent* event)
{
    // A press cut off by the control going away ends like a cancelled long press.
    if (_longPressActive && _state)
        _state->onLongPressCancel();
    cancelPress();
    QWidget::hideEvent(event);
}

void VoiceRecorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Eased fade value, from 0 (idle) to 1 (recording).
    const double t = _fade->transformed(QEasingCurve::InOutCubic);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(kIdleGround, kRecordingGround, t));
    painter.drawEllipse(QRectF(rect()));

    // A 24 px icon box centred in the 48 px circle: (48 - 24) / 2 = 12 from each edge.
    const QRectF box((width() - 24) / 2.0, (height() - 24) / 2.0, 24, 24);
    // The icon switches at the fade's halfway point rather than blending.
    const bool filled = t >= 0.5;
    const QColor ink = filled ? QColor(Qt::white) : kIdleInk;
    BubbleIcons::paint(painter, BubbleIcons::Shape::Mic, box, ink);
    if (filled) {
        // The outline's capsule, filled: the recording form of the icon.
        const double unit = box.width() / 24.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        // In icon units the capsule is 6 wide and 11 tall at (9, 3), and radius 3 rounds its ends;
        // unit scales all of it to the box.
        painter.drawRoundedRect(QRectF(box.x() + 9 * unit, box.y() + 3 * unit, 6 * unit, 11 * unit), 3 * unit, 3 * unit);
    }
}

} // namespace nelvik::app
