/*
 * Turns taps inside messages into actions on the screen. Links are normalised by linkTarget and
 * handed to the platform launcher, and files go through the download cache and a progress dialog
 * before openFile. Images and PDFs are pushed on the screen's navigator, and a single voice bar is
 * created on demand and switched between recordings. Coroutines hold a Guard and callbacks hold a
 * QPointer, so the screen is touched only while this object lives.
 */
#include "screens/chat/viewers/chat_viewers.h"

#include "main/app_context.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/plugins/url_launcher.h"
#include "services/downloads/download.h"
#include "services/downloads/download_cache.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/navigator.h"
#include "widgets/media/audio_player_state.h"
#include "widgets/media/audio_player_widget.h"
#include "widgets/media/download_progress_dialog.h"
#include "widgets/media/full_screen_image_page.h"
#include "widgets/pdf_viewer/pdf_viewer.h"
#include "widgets/toast/toast.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QWidget>

Q_LOGGING_CATEGORY(lcViewers, "nelvik.app.viewers", QtWarningMsg)

namespace nelvik::app {

// Parented to the screen, so this object is destroyed with it.
ChatViewers::ChatViewers(QWidget* screen) : QObject(screen), _screen(screen) {}

ChatViewers::~ChatViewers()
{
    // Closes a progress dialog left open when this object goes.
    if (_dialog)
        _dialog->done();
}

std::optional<QUrl> ChatViewers::linkTarget(const QString& text)
{
    // A link that names another scheme (file:, javascript:, a custom handler) is refused
    // outright; "host:8080/path" is a port, not a scheme.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\d+(?:[/?#]|$))"));
    QString target = text.trimmed();
    // "mailto:x" matches with the scheme "mailto" and is refused, while in "example.com:8080/a"
    // the lookahead rejects the match and the text gets the https prefix.
    const QRegularExpressionMatch named = scheme.match(target);
    if (named.hasMatch()) {
        // Lowercased, so "HTTPS:" passes this check.
        const QString name = named.captured(1).toLower();
        if (name != QLatin1String("http") && name != QLatin1String("https"))
            return std::nullopt;
    }
    // Compared as written, as the links are drawn: "HTTP://x" gets the prefix too.
    if (!target.startsWith(QLatin1String("http://")) && !target.startsWith(QLatin1String("https://")))
        target.prepend(QLatin1String("https://"));
    const QUrl url(target, QUrl::StrictMode);
    if (!Download::isWebUrl(url))
        return std::nullopt;
    return url;
}

Task<void> ChatViewers::openUrl(QString text)
{
    Guard guard(this);
    const std::optional<QUrl> url = linkTarget(text);
    if (!url) {
        // Any other scheme, or no address at all, never reaches the launcher.
        qCDebug(lcViewers) << "link refused";
        Toast::error(_screen, QStringLiteral("Не удалось открыть ссылку"));
        co_return;
    }
    auto* launcher = AppContext::service<plugins::UrlLauncher>();
    try {
        // A missing launcher is handled like a failed launch and ends in the catch's toast.
        if (!launcher)
            throw Error(QStringLiteral("Нет программы для открытия ссылок"));
        const bool can = co_await launcher->canLaunch(*url);
        // The screen may have gone during the await, so nothing below runs then.
        if (!guard)
            co_return;
        if (!can) {
            Toast::error(_screen, QStringLiteral("Не удалось открыть ссылку"));
            co_return;
        }
        (void)co_await launcher->launchUrl(*url);
    } catch (const std::exception& e) {
        qCDebug(lcViewers).noquote() << "link failed:" << errorText(e);
        // The toast is shown only while this object still lives.
        if (guard)
            Toast::error(_screen, QStringLiteral("Ошибка при открытии ссылки"));
    }
}

Task<void> ChatViewers::openFile(QString path)
{
    Guard guard(this);
    plugins::LaunchResult result;
    // Without a launcher, result keeps its default value, and that value alone decides whether the
    // toast shows.
    if (auto* launcher = AppContext::service<plugins::UrlLauncher>())
        result = co_await launcher->openFile(QFileInfo(path).absoluteFilePath());
    if (!result.ok && guard) {
        qCDebug(lcViewers).noquote() << "file not opened:" << result.message;
        Toast::error(_screen, QStringLiteral("Не удалось открыть файл"));
    }
}

void ChatViewers::downloadFileWithProgress(const QUrl& url, const QString& fileName, std::optional<qint64> fileSize)
{
    if (_dialog || !_screen)
        return; // the dialog covers the screen: one download at a time
    QString path;
    try {
        // Any exception while building the cache path ends in a toast and no download.
        path = DownloadCache::pathIn(DownloadCache::directory(DownloadCache::Kind::Files),
                                     DownloadCache::fileName(url, fileName));
    } catch (const std::exception& e) {
        Toast::error(_screen, QStringLiteral("Ошибка подготовки к скачиванию: ") + errorText(e));
        return;
    }
    // A copy that passes the check opens at once without touching the network.
    if (Download::isCompleteCopy(path, fileSize)) {
        openFile(path).detach();
        return;
    }
    // A copy of another size than the message's is an earlier wrong answer: never opened.
    QFile::remove(path);
    // Only web addresses are fetched; the stale copy is already removed at this point.
    if (!Download::isWebUrl(url)) {
        Toast::error(_screen, QStringLiteral("Ошибка скачивания: ") + Error(QStringLiteral("Неподдерживаемый адрес файла")).text());
        return;
    }
    QPointer<ChatViewers> self(this);
    // _dialog is a QPointer, so it clears itself when the dialog is destroyed and the next
    // download can start.
    _dialog = DownloadProgressDialog::run(
        _screen, url, path, fileName,
        [self](const QString& saved) {
            if (self)
                self->openFile(saved).detach();
        },
        [self](const QString& text) {
            if (self)
                Toast::error(self->_screen, QStringLiteral("Ошибка скачивания: ") + text);
        },
        fileSize);
}

void ChatViewers::showFullScreenImage(const QUrl& url, const std::optional<QString>& caption)
{
    if (auto* navigator = Navigator::of(_screen))
        navigator->push(new FullScreenImagePage(url, caption));
}

void ChatViewers::openPdfViewer(const QUrl& url, const QString& fileName, std::optional<qint64> fileSize)
{
    if (auto* navigator = Navigator::of(_screen))
        navigator->push(new PdfViewer(url, fileName, fileSize));
}

void ChatViewers::openAudioPlayer(const QUrl& url)
{
    // Set before the early return so currentAudioUrl follows a switch too.
    _audioUrl = url;
    if (_audio) {
        // Another voice message while one plays: the bar plays the new one.
        _audio->setUrl(url);
        return;
    }
    QPointer<ChatViewers> self(this);
    _audio = new AudioPlayerWidget(url, [self] {
        if (!self)
            return;
        // A screen-supplied close handler takes the place of the default hide.
        if (self->_onAudioClose)
            self->_onAudioClose();
        else
            self->hideAudioPlayer();
    }, _screen);
    connect(&_audio->state(), &AudioPlayerState::changed, this, &ChatViewers::updatePlayingAudio);
    emit audioPlayerChanged(_audio);
}

QUrl ChatViewers::playingAudioUrl() const
{
    return _playingUrl;
}

void ChatViewers::updatePlayingAudio()
{
    // Empty while there is no bar or it is not playing; the signal fires only when this value
    // changes.
    const QUrl now = _audio && _audio->state().isPlaying() ? _audio->state().url() : QUrl();
    if (now == _playingUrl)
        return;
    _playingUrl = now;
    emit playingAudioChanged(_playingUrl);
}

void ChatViewers::hideAudioPlayer()
{
    _audioUrl.reset();
    if (!_audio)
        return;
    AudioPlayerWidget* bar = _audio;
    // Cleared first so updatePlayingAudio below sees no bar and reports an empty URL.
    _audio = nullptr;
    bar->hide();
    // Not at once: the close control that asked for this is still on the stack.
    bar->deleteLater();
    // Until deleteLater runs, the bar's state changes would still reach updatePlayingAudio, so the
    // connection is cut now.
    bar->state().disconnect(this);
    updatePlayingAudio();
    emit audioPlayerChanged(nullptr);
}

} // namespace nelvik::app
