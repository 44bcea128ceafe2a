/*
 * Builds the PDF page's widgets once and switches among them as its PdfViewerState reports
 * changes. The constructor creates the state, which tries to load the pages module, then adds a
 * loading, a failed and a showing page to a stacked widget; the showing page holds the module's
 * view when there is one. Every changed() signal runs buildBody(), which picks the stacked page
 * from the state. The download starts on the first show, not at construction.
 */
#include "widgets/pdf_viewer/pdf_viewer.h"

#include "toolkit/navigator.h"
#include "widgets/media/busy_indicator.h"
#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/pdf_viewer/pdf_viewer_state.h"
#include "widgets/toast/toast.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {
// These values are the stacked widget's indexes, so they must stay in the order the pages are
// added below.
enum Page { Loading, Failed, Showing };

// A flat button with a white 24 px icon and a pointing cursor; its object name makes it findable
// by name.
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

PdfViewer::PdfViewer(QUrl url, QString fileName, std::optional<qint64> fileSize, QWidget* parent,
                     const QString& pagesModule)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PdfViewer"));
    setFocusPolicy(Qt::StrongFocus);
    // The viewer is both the toast context and the QObject parent, so the state lives as long as
    // this widget; an empty module name falls back to the standard file.
    _state = new PdfViewerState(std::move(url), std::move(fileName), this, this,
                                pagesModule.isEmpty() ? QString::fromLatin1(PdfPages::kModuleFile) : pagesModule);
    _state->setExpectedSize(fileSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 4);
    QToolButton* close = barButton(this, BubbleIcons::Shape::Close, kCloseButtonName);
    bar->addWidget(close);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("pdfTitle"));
    _title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600;"));
    _title->setMinimumWidth(1);
    bar->addWidget(_title, 1);
    QToolButton* saveButton = barButton(this, BubbleIcons::Shape::CloudDownload, kSaveButtonName);
    bar->addWidget(saveButton);
    layout->addLayout(bar);

    _body = new QStackedWidget(this);
    layout->addWidget(_body, 1);

    auto* loading = new QWidget(_body);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new BusyIndicator(QColor(0xFF2196F3), loading), 0, Qt::AlignCenter);
    _body->addWidget(loading);

    auto* failed = new QWidget(_body);
    auto* failedLayout = new QVBoxLayout(failed);
    failedLayout->addStretch();
    auto* errorIcon = new QLabel(failed);
    errorIcon->setPixmap(BubbleIcons::icon(BubbleIcons::Shape::Info, QColor(0xFFEF5350), 64).pixmap(64, 64));
    failedLayout->addWidget(errorIcon, 0, Qt::AlignHCenter);
    auto* errorText = new QLabel(QStringLiteral("Не удалось загрузить PDF"), failed);
    errorText->setObjectName(QStringLiteral("pdfErrorText"));
    errorText->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    failedLayout->addWidget(errorText, 0, Qt::AlignHCenter);
    auto* errorName = new QLabel(_state->fileName(), failed);
    errorName->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 13px;"));
    failedLayout->addWidget(errorName, 0, Qt::AlignHCenter);
    auto* retry = new QPushButton(QStringLiteral("Повторить"), failed);
    retry->setObjectName(QString::fromLatin1(kRetryButtonName));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #2196F3; border: none;"
                                        " border-radius: 8px; padding: 8px 20px; font-size: 14px; }"));
    failedLayout->addSpacing(12);
    failedLayout->addWidget(retry, 0, Qt::AlignHCenter);
    failedLayout->addStretch();
    _body->addWidget(failed);

    auto* showing = new QWidget(_body);
    auto* showingLayout = new QVBoxLayout(showing);
    showingLayout->setContentsMargins(0, 0, 0, 0);
    showingLayout->setSpacing(0);
    // Without pages, the showing page holds only the indicator, and pageView() stays null.
    if (PdfPages* pages = _state->pages()) {
        _view = pages->view();
        _view->setObjectName(QStringLiteral("pdfPageView"));
        _view->setStyleSheet(QStringLiteral("QPdfView { background: #0D0A0A; border: none; }"));
        showingLayout->addWidget(_view, 1);
        pages->setPageChanged([this](int page) {
            // The total comes from the state's document, or 0 when it has none; the state then
            // clamps both numbers.
            _state->pageChanged(page, _state->document() ? _state->document()->pageCount() : 0);
        });
    }
    _indicator = new QLabel(showing);
    _indicator->setObjectName(QStringLiteral("pdfPageIndicator"));
    _indicator->setAlignment(Qt::AlignCenter);
    _indicator->setFixedHeight(36);
    _indicator->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 13px;"));
    showingLayout->addWidget(_indicator);
    _body->addWidget(showing);

    connect(close, &QToolButton::clicked, this, [this] { Navigator::of(this)->pop(); });
    connect(saveButton, &QToolButton::clicked, this, &PdfViewer::save);
    connect(retry, &QPushButton::clicked, _state, &PdfViewerState::retry);
    // Any state change rebuilds the body; buildBody() also runs once here, so the title and the
    // spinner show before the first change.
    connect(_state, &PdfViewerState::changed, this, &PdfViewer::buildBody);
    buildBody();
}

// The page callback captures this and reaches _state, so it is cleared before either of them goes.
PdfViewer::~PdfViewer()
{
    // The state goes before the view, which may still report a page on its way out.
    if (PdfPages* pages = _state->pages())
        pages->setPageChanged({});
}

void PdfViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus is taken only if it is not already inside, so Escape reaches keyPressEvent without
    // pulling focus away from a child.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    // The download starts on the first show only; later shows just refocus.
    if (_started)
        return;
    _started = true;
    _state->downloadPdf();
}

void PdfViewer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PdfViewer::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor(0xFF0D0A0A));
}

void PdfViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateTitle();
}

void PdfViewer::updateTitle()
{
    // One line, cut with an ellipsis to the room the bar leaves it.
    const int room = std::max(40, width() - 2 * 48 - 16);
    // The room is the width less 112, never under 40: a 400 px page leaves 288, and a 100 px page
    // leaves 40.
    _title->setText(_title->fontMetrics().elidedText(_state->fileName(), Qt::ElideRight, room));
}

void PdfViewer::buildBody()
{
    updateTitle();
    // Loading takes priority over everything else; any failure flag, or a missing path or
    // document, shows the error page.
    if (_state->isLoading()) {
        _body->setCurrentIndex(Loading);
        return;
    }
    if (_state->hasError() || !_state->localPath() || !_state->document()) {
        _body->setCurrentIndex(Failed);
        return;
    }
    // The indicator is refreshed only on the way to the showing page.
    _indicator->setText(_state->pageIndicator());
    _body->setCurrentIndex(Showing);
}

// Saving only reports: the file is already kept in the cache, which holds once a document is open;
// before that, a warning is shown.
void PdfViewer::save()
{
    // The file already lies in the cache; that is only true once it arrived whole and opened.
    if (_state->document())
        Toast::info(this, QStringLiteral("PDF сохранён в папку приложения"));
    else
        Toast::warning(this, QStringLiteral("PDF ещё не загружен"));
}

} // namespace nelvik::app
