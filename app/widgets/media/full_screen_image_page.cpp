/*
 * A black page showing one picture full screen. The constructor places a bar with close and save
 * buttons above a ZoomableImageView, and a caption band below it when the caption has text. Close
 * and Escape pop the page from its Navigator. The save button runs the saveImage() coroutine: it
 * asks the platform's file selector for a target, offering suggestedName(), then hands the URL and
 * chosen path to DownloadProgressDialog::run, which reports the result with a toast.
 */
#include "widgets/media/full_screen_image_page.h"

#include "main/app_context.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/plugins/file_selector.h"
#include "services/downloads/download_cache.h"
#include "toolkit/navigator.h"
#include "widgets/media/download_progress_dialog.h"
#include "widgets/media/zoomable_image_view.h"
#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/toast/toast.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {
// Builds one flat, transparent bar button with a white 24-pixel icon; the object name is how the
// button can be found later.
QToolButton* barButton(QWidget* parent, BubbleIcons::Shape shape, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(BubbleIcons::icon(shape, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 8px; }"));
    return button;
}
} // namespace

FullScreenImagePage::FullScreenImagePage(QUrl url, std::optional<QString> caption, QWidget* parent)
    : QWidget(parent), _url(std::move(url)), _caption(caption)
{
    setObjectName(QStringLiteral("FullScreenImagePage"));
    // Strong focus lets the page receive the Escape key handled in keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 4);
    QToolButton* close = barButton(this, BubbleIcons::Shape::Close, kCloseButtonName);
    bar->addWidget(close);
    bar->addStretch();
    QToolButton* save = barButton(this, BubbleIcons::Shape::CloudDownload, kSaveButtonName);
    save->setToolTip(QStringLiteral("Сохранить"));
    bar->addWidget(save);
    layout->addLayout(bar);

    _image = new ZoomableImageView(_url, this);
    layout->addWidget(_image, 1);

    // A caption that is empty or only whitespace adds no band.
    if (caption && !caption->trimmed().isEmpty()) {
        auto* band = new QLabel(*caption, this);
        band->setObjectName(QStringLiteral("imageCaption"));
        band->setAlignment(Qt::AlignCenter);
        band->setWordWrap(true);
        band->setStyleSheet(QStringLiteral("color: white; background: rgba(0,0,0,180); padding: 12px 16px; font-size: 15px;"));
        layout->addWidget(band);
    }

    connect(close, &QToolButton::clicked, this, [this] { Navigator::of(this)->pop(); });
    connect(save, &QToolButton::clicked, this, [this] { saveImage().detach(); });
}

// Example: ".../a1b2_1700.png" with caption "  Sunset  at sea " gives "Sunset at sea.png" before
// cleanName(). A name with no dot, or only a leading dot, gets ".jpg"; so does an extension longer
// than 6 characters including its dot, such as ".backup1". The caption is cut to 60 characters,
// and without one the stem is "Фото".
QString FullScreenImagePage::suggestedName(const QUrl& url, const std::optional<QString>& caption)
{
    // The storage object's name is the sender's id and a time; the user knows the picture by
    // its caption. Only the type comes from the URL.
    const QString last = url.fileName(QUrl::FullyDecoded);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? last.mid(dot) : QString();
    if (extension.size() > 6)
        extension = QStringLiteral(".jpg");
    const QString said = caption ? caption->simplified().left(60) : QString();
    const QString stem = said.isEmpty() ? QStringLiteral("Фото") : said;
    return DownloadCache::cleanName(stem + (extension.isEmpty() ? QStringLiteral(".jpg") : extension));
}

Task<void> FullScreenImagePage::saveImage()
{
    Guard guard(this);
    std::optional<QString> target;
    try {
        auto* selector = AppContext::service<plugins::FileSelector>();
        if (!selector)
            throw Error(QStringLiteral("Диалог выбора файла недоступен"));
        plugins::OpenFileRequest request;
        request.groups = {plugins::FileSelector::imagesGroup()};
        request.suggestedName = suggestedName(_url, _caption);
        target = co_await selector->saveFile(std::move(request));
    } catch (const std::exception& e) {
        if (guard)
            Toast::error(this, QStringLiteral("Ошибка: ") + errorText(e));
        co_return;
    }
    // The page may be gone once the await returns, and an empty target means the user chose no
    // file; both end silently.
    if (!guard || !target)
        co_return;
    QPointer<FullScreenImagePage> self(this);
    // The progress dialog shows the chosen file's name, not the suggested one; the callbacks
    // capture a QPointer to the page rather than this.
    DownloadProgressDialog::run(
        this, _url, *target, QFileInfo(*target).fileName(),
        [self](const QString&) { Toast::success(self, QStringLiteral("Изображение сохранено")); },
        [self](const QString& text) { Toast::error(self, QStringLiteral("Ошибка скачивания: ") + text); });
}

void FullScreenImagePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes focus only when it is not already on the page or one of its children, so a focused
    // child keeps it.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void FullScreenImagePage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenImagePage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

} // namespace nelvik::app
