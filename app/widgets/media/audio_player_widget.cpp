/*
 * Builds the voice playback bar over an AudioPlayerState. A stacked layout holds a controls page
 * (play/pause, a seek slider with position and length, close) and an error page (icon, elided
 * message, close). Presses on the buttons and the slider go to the state, and the state's
 * changed() signal drives refresh(), which picks the page and copies the cached values into the
 * widgets. The first showEvent calls start(), so the recording is not opened before the bar is
 * shown; closeRequested is passed on to the onClose callback given by the owner.
 */
#include "widgets/media/audio_player_widget.h"

#include "main/app_context.h"
#include "nelvik/plugins/media_player.h"
#include "widgets/media/audio_player_state.h"
#include "widgets/message_bubble/bubble_icons.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QSlider>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {
constexpr int kButton = 34;

QIcon playPauseIcon(bool playing)
{
    // The pixmap is drawn at twice the size with device pixel ratio 2, so the 34px icon stays
    // sharp on high-density screens; the coordinates below are in the 34px logical space.
    QPixmap pixmap(kButton * 2, kButton * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF2196F3));
    p.drawEllipse(QRectF(0, 0, kButton, kButton));
    if (playing) {
        p.setBrush(Qt::white);
        // The pause mark is two 4×14 bars spanning x 11 to 23 and y 10 to 24, both centred on 17,
        // the circle's centre.
        p.drawRoundedRect(QRectF(11, 10, 4, 14), 1, 1);
        p.drawRoundedRect(QRectF(19, 10, 4, 14), 1, 1);
    } else {
        // The play shape fills a 20px square inset by 7px, which is also centred on 17.
        BubbleIcons::paint(p, BubbleIcons::Shape::Play, QRectF(7, 7, 20, 20), Qt::white);
    }
    return QIcon(pixmap);
}

// A press on the track puts the handle under the pointer (and a drag goes on from there),
// as a position bar does, instead of stepping a page towards it.
class JumpToClickStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override
    {
        // The left button sets the handle's position directly, and no button does page steps, so a
        // press never moves the handle by pageStep.
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        if (hint == SH_Slider_PageSetButtons)
            return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// One for all bars, kept by the application: a widget's style must outlive the widget.
QStyle* jumpToClickStyle()
{
    // The QPointer turns null if the style is deleted, and a later call then builds a new one.
    static QPointer<JumpToClickStyle> style;
    if (!style) {
        style = new JumpToClickStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

QToolButton* closeButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(BubbleIcons::icon(BubbleIcons::Shape::Close, QColor(0xFF9E9E9E), 20));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}
} // namespace

AudioPlayerWidget::AudioPlayerWidget(QUrl url, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("audioPlayerBar"));
    setFixedHeight(kHeight);
    auto* factory = AppContext::service<plugins::MediaPlayerFactory>();
    // The state is a child of the bar and is deleted with it; the bar is also the widget that
    // shown() checks and over which the state's toasts appear.
    _state = new AudioPlayerState(std::move(url), factory, this, this);

    // Page 0 holds the controls and page 1 the error view; refresh() switches by these indexes, so
    // the order of the addWidget calls matters.
    _pages = new QStackedLayout(this);

    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(12);
    _playPause = new QToolButton(controls);
    _playPause->setObjectName(QStringLiteral("audioPlayPause"));
    _playPause->setIconSize(QSize(kButton, kButton));
    _playPause->setFixedSize(kButton, kButton);
    _playPause->setCursor(Qt::PointingHandCursor);
    _playPause->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    row->addWidget(_playPause);

    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(0, 8, 0, 6);
    middle->setSpacing(0);
    _slider = new QSlider(Qt::Horizontal, controls);
    _slider->setObjectName(QStringLiteral("audioSlider"));
    _slider->setStyle(jumpToClickStyle());
    _slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; background: #555555; border-radius: 1px; }"
        " QSlider::sub-page:horizontal { background: #2196F3; border-radius: 1px; }"
        " QSlider::handle:horizontal { background: #2196F3; width: 12px; margin: -5px 0; border-radius: 6px; }"));
    middle->addWidget(_slider);
    auto* times = new QHBoxLayout;
    _positionLabel = new QLabel(controls);
    _positionLabel->setObjectName(QStringLiteral("audioPosition"));
    _durationLabel = new QLabel(controls);
    _durationLabel->setObjectName(QStringLiteral("audioDuration"));
    for (QLabel* label : {_positionLabel, _durationLabel})
        label->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 11px;"));
    times->addWidget(_positionLabel);
    times->addStretch();
    times->addWidget(_durationLabel);
    middle->addLayout(times);
    // Stretch 1 gives the slider column all the width left over after the two buttons.
    row->addLayout(middle, 1);
    QToolButton* close = closeButton(controls, "audioClose");
    row->addWidget(close);
    _pages->addWidget(controls);

    auto* failure = new QWidget(this);
    auto* errorRow = new QHBoxLayout(failure);
    errorRow->setContentsMargins(12, 0, 8, 0);
    errorRow->setSpacing(12);
    auto* errorIcon = new QLabel(failure);
    errorIcon->setPixmap(BubbleIcons::icon(BubbleIcons::Shape::Info, QColor(0xFFEF5350), 24).pixmap(24, 24));
    errorRow->addWidget(errorIcon);
    _errorLabel = new QLabel(failure);
    _errorLabel->setObjectName(QStringLiteral("audioError"));
    _errorLabel->setStyleSheet(QStringLiteral("color: #EF5350; font-size: 13px;"));
    // A minimum width of 1 lets the label shrink below its text, because refresh() elides the text
    // itself.
    _errorLabel->setMinimumWidth(1);
    errorRow->addWidget(_errorLabel, 1);
    QToolButton* errorClose = closeButton(failure, "audioErrorClose");
    errorRow->addWidget(errorClose);
    _pages->addWidget(failure);

    connect(_playPause, &QToolButton::clicked, this, [this] { _state->playPause().detach(); });
    // sliderMoved fires only during a drag, and each move seeks.
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) { _state->seekTo(value); });
    // The jump of a press on the track is no drag yet: it seeks on its own.
    connect(_slider, &QSlider::actionTriggered, this, [this](int action) {
        // During a drag isSliderDown() is true and sliderMoved already seeks, so this check keeps
        // each drag step from seeking twice.
        if (action == QAbstractSlider::SliderMove && !_slider->isSliderDown())
            _state->seekTo(_slider->sliderPosition());
    });
    connect(close, &QToolButton::clicked, _state, &AudioPlayerState::close);
    // The error view closes without a stop request: the state knows it shows an error.
    connect(errorClose, &QToolButton::clicked, _state, &AudioPlayerState::close);
    connect(_state, &AudioPlayerState::changed, this, &AudioPlayerWidget::refresh);
    connect(_state, &AudioPlayerState::closeRequested, this, [this] {
        // A bar built without a callback ignores the close.
        if (_onClose)
            _onClose();
    });
    // The labels and icon are filled once before any state change, so the bar shows 0:00 and a
    // play icon from the start.
    refresh();
}

AudioPlayerWidget::~AudioPlayerWidget() = default;

void AudioPlayerWidget::setUrl(const QUrl& url)
{
    _state->setUrl(url);
}

void AudioPlayerWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show starts the player; hiding and showing the bar again keeps the current
    // one.
    if (_started)
        return;
    _started = true;
    _state->start();
}

void AudioPlayerWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xFF1E1E1E));
    // A one-pixel divider along the bottom edge.
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor(0xFF2E2E2E));
}

void AudioPlayerWidget::refresh()
{
    if (_state->hasError()) {
        _pages->setCurrentIndex(1);
        const QFontMetrics metrics(_errorLabel->font());
        // The text is elided by hand to the label's current width, but never narrower than 40px
        // (for example before the first layout, when the width is still small); the full message
        // stays in the tooltip.
        _errorLabel->setText(metrics.elidedText(_state->error(), Qt::ElideRight, std::max(40, _errorLabel->width())));
        _errorLabel->setToolTip(_state->error());
        return;
    }
    _pages->setCurrentIndex(0);
    _playPause->setIcon(playPauseIcon(_state->isPlaying()));
    // While the user holds the handle the slider is left alone, so updates do not pull it from
    // under the pointer; the blocker keeps these updates from emitting the slider's signals.
    if (!_slider->isSliderDown()) {
        const QSignalBlocker quiet(_slider);
        _slider->setRange(0, _state->sliderMaximum());
        _slider->setValue(_state->sliderValue());
    }
    _positionLabel->setText(_state->positionText());
    _durationLabel->setText(_state->durationText());
}

} // namespace nelvik::app
