/*
 * Shows one download and reports how it ended. The constructor builds the widgets and wires
 * Download's progress and finished signals. onProgress and onFinished only record state in fields,
 * and refresh() derives every widget's visibility and text from those fields. run() creates the
 * content, opens it through open(), and maps the completed, failed and cancelled signals to
 * closing the ModalDialog and calling the caller's callbacks. The transfer itself starts from
 * showEvent().
 */
#include "widgets/media/download_progress_dialog.h"

#include "nelvik/core/guard.h"
#include "toolkit/modal_dialog.h"
#include "widgets/message_bubble/bubble_icons.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace nelvik::app {

DownloadProgressDialog::DownloadProgressDialog(QUrl url, QString savePath, QString fileName, QWidget* parent)
    : QWidget(parent), _savePath(std::move(savePath)), _fileName(std::move(fileName)),
      _download(new Download(std::move(url), _savePath, this))
{
    setObjectName(QStringLiteral("downloadProgressDialog"));
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(10);

    auto* icon = new QLabel(this);
    icon->setPixmap(BubbleIcons::icon(BubbleIcons::Shape::CloudDownload, QColor(0xFF2196F3), 48).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* title = new QLabel(QStringLiteral("Скачивание файла"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    layout->addWidget(title);

    _fileLabel = new QLabel(this);
    _fileLabel->setObjectName(QStringLiteral("downloadFileName"));
    _fileLabel->setAlignment(Qt::AlignCenter);
    _fileLabel->setWordWrap(true);
    _fileLabel->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 13px;"));
    // At most two lines: elide what would not fit in them.
    const QFontMetrics metrics(_fileLabel->font());
    // elidedText measures a single line, so the two-line budget is given as 2 × 260 = 520 pixels;
    // middle elision keeps the start of the name and its extension, and the tooltip keeps the full
    // name.
    _fileLabel->setText(metrics.elidedText(_fileName, Qt::ElideMiddle, 2 * 260));
    _fileLabel->setToolTip(_fileName);
    layout->addWidget(_fileLabel);

    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("downloadBar"));
    _bar->setTextVisible(false);
    _bar->setFixedHeight(4);
    _bar->setStyleSheet(QStringLiteral("QProgressBar { background: #424242; border: none; border-radius: 2px; }"
                                       " QProgressBar::chunk { background: #2196F3; border-radius: 2px; }"));
    layout->addWidget(_bar);

    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("downloadStatus"));
    _status->setAlignment(Qt::AlignCenter);
    _status->setStyleSheet(QStringLiteral("color: #BDBDBD; font-size: 13px;"));
    layout->addWidget(_status);

    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("downloadError"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    _errorLabel->setStyleSheet(QStringLiteral("color: #EF5350; font-size: 13px;"));
    _errorLabel->hide();
    layout->addWidget(_errorLabel);

    _cancel = new QPushButton(QStringLiteral("Отмена"), this);
    _cancel->setObjectName(QString::fromLatin1(kCancelButtonName));
    _cancel->setFlat(true);
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setStyleSheet(QStringLiteral("QPushButton { color: #9E9E9E; background: transparent; border: none;"
                                          " padding: 8px 12px; font-size: 14px; }"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_cancel);
    layout->addLayout(buttons);

    connect(_cancel, &QPushButton::clicked, this, &DownloadProgressDialog::cancel);
    connect(_download, &Download::progress, this, &DownloadProgressDialog::onProgress);
    connect(_download, &Download::finished, this, &DownloadProgressDialog::onFinished);
    // First paint before any progress: _progress is 0 and the length counts as known, so the bar
    // is indeterminate and the status reads "0%"; cancel is enabled while the download is Idle.
    refresh();
}

DownloadProgressDialog::~DownloadProgressDialog() = default;

ModalDialog* DownloadProgressDialog::open(QWidget* context, DownloadProgressDialog* dialog)
{
    ModalDialogOptions options;
    options.barrierDismissible = false;
    options.background = QColor(0xFF1E1E1E);
    options.maxWidth = 360;
    return ModalDialog::open(context, dialog, options);
}

ModalDialog* DownloadProgressDialog::run(QWidget* context, QUrl url, QString savePath, QString fileName,
                                         std::function<void(const QString&)> onComplete,
                                         std::function<void(const QString&)> onError,
                                         std::optional<qint64> expectedSize)
{
    auto* content = new DownloadProgressDialog(std::move(url), std::move(savePath), std::move(fileName));
    // Set before open() because showing the content is what starts the transfer.
    content->download()->setExpectedSize(expectedSize);
    ModalDialog* dialog = open(context, content);
    // The answer goes to the screen only while it is shown: one leaving (or gone) hears nothing.
    QPointer<QWidget> alive(context);
    // The dialog is the connection context, so these handlers go away with it; the dialog is
    // closed before the callback runs, whatever the callback does.
    connect(content, &DownloadProgressDialog::completed, dialog, [dialog, alive, onComplete](const QString& path) {
        dialog->done(true);
        if (Guard::isShown(alive) && onComplete)
            onComplete(path);
    });
    connect(content, &DownloadProgressDialog::failed, dialog, [dialog, alive, onError](const QString& text) {
        dialog->done(false);
        if (Guard::isShown(alive) && onError)
            onError(text);
    });
    // A cancel closes the dialog and runs neither callback.
    connect(content, &DownloadProgressDialog::cancelled, dialog, [dialog] { dialog->done(false); });
    if (context)
        connect(context, &QObject::destroyed, dialog, [dialog] { dialog->done(); });
    return dialog;
}

// Worked values: 0.434 gives lround(43.4) = 43, so "43%"; 0.996 gives "100%" while still below 1;
// a fraction of 1 or more that is not yet done gives "Загрузка...".
QString DownloadProgressDialog::progressLabel(double progress, bool isDone)
{
    if (isDone)
        return QStringLiteral("Готово!");
    if (progress >= 1)
        return QStringLiteral("Загрузка...");
    return QString::number(std::lround(progress * 100)) + QLatin1Char('%');
}

void DownloadProgressDialog::start()
{
    _download->start();
}

void DownloadProgressDialog::cancel()
{
    _download->cancel();
}

void DownloadProgressDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Called on every show of the dialog, not only the first.
    start();
}

void DownloadProgressDialog::onProgress(qint64 received, qint64 total)
{
    _received = received;
    // A total of zero or less counts as an unknown length; _progress then keeps its last value and
    // only the received count moves. Example: 3 MB of 4 MB gives 0.75.
    _knownLength = total > 0;
    if (_knownLength)
        _progress = double(received) / double(total);
    refresh();
}

void DownloadProgressDialog::onFinished()
{
    // Only the three end states are handled; any other state leaves the dialog unchanged.
    // refresh() runs before each signal so the final state is on screen when the caller closes the
    // dialog.
    switch (_download->state()) {
    case Download::State::Succeeded:
        _isDone = true;
        refresh();
        emit completed(_savePath);
        return;
    case Download::State::Failed:
        _error = _download->errorText();
        refresh();
        emit failed(_error);
        return;
    case Download::State::Cancelled:
        refresh();
        emit cancelled();
        return;
    default:
        return;
    }
}

void DownloadProgressDialog::refresh()
{
    const bool failed = !_error.isEmpty();
    _bar->setVisible(!failed);
    _status->setVisible(!failed);
    _errorLabel->setVisible(failed);
    // Cancel stays enabled only before the start and while running; after any end state it is
    // disabled.
    _cancel->setEnabled(_download->state() == Download::State::Idle || _download->isRunning());
    if (failed) {
        _errorLabel->setText(QStringLiteral("Ошибка: ") + _error);
        return;
    }
    if (_isDone || _progress > 0) {
        _bar->setRange(0, 1000);
        // The range of 1000 gives tenth-of-a-percent steps; min() keeps a received count above the
        // total at full, e.g. 1.02 becomes 1000.
        _bar->setValue(_isDone ? 1000 : int(std::min(1.0, _progress) * 1000));
    } else {
        _bar->setRange(0, 0); // indeterminate
    }
    if (!_knownLength && !_isDone) {
        // Without a length there is no fraction: tell how much has arrived.
        _status->setText(QStringLiteral("%1 MB").arg(double(_received) / (1024.0 * 1024.0), 0, 'f', 1));
        return;
    }
    _status->setText(progressLabel(_progress, _isDone));
}

} // namespace nelvik::app
