#pragma once
// What a tap inside a message opens: a link in the browser, a file (downloaded once into the
// file cache with a progress dialog, then given to its default application), the full-screen
// picture, the PDF page, and the voice playback bar at the top of the screen. Only http and
// https are ever fetched or handed to the launcher. Everything it opened over the screen ends
// with the screen.

// A Qt header first: moc cannot parse the coroutine headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"
#include "toolkit/modal_dialog.h"
#include "widgets/media/audio_player_widget.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace nelvik::app {

class ChatViewers : public QObject {
    Q_OBJECT
public:
    // `screen` shows the notices and owns what is opened over it.
    explicit ChatViewers(QWidget* screen);
    ~ChatViewers() override;

    // The browser target of a link as written: "https://" put in front unless it starts with
    // "http://" or "https://"; none unless the result is a valid http(s) URL with a host.
    static std::optional<QUrl> linkTarget(const QString& text);
    Task<void> openUrl(QString text);
    // Gives a local file to its default application; "Не удалось открыть файл" when that fails.
    Task<void> openFile(QString path);
    // Opens the cached copy, or downloads it first in a progress dialog. With a known size,
    // a copy of another size is no copy: it is fetched anew, and must then have that size.
    void downloadFileWithProgress(const QUrl& url, const QString& fileName,
                                  std::optional<qint64> fileSize = std::nullopt);
    void showFullScreenImage(const QUrl& url, const std::optional<QString>& caption);
    void openPdfViewer(const QUrl& url, const QString& fileName, std::optional<qint64> fileSize = std::nullopt);

    // Shows the voice bar for `url`, or switches the bar shown to it.
    void openAudioPlayer(const QUrl& url);
    void hideAudioPlayer();
    // What the bar's close control runs (the screen's own hide); by default hideAudioPlayer().
    void setAudioCloseHandler(std::function<void()> handler) { _onAudioClose = std::move(handler); }
    AudioPlayerWidget* audioPlayer() const { return _audio; }
    std::optional<QUrl> currentAudioUrl() const { return _audioUrl; }
    // The recording the bar plays now; empty while none plays.
    QUrl playingAudioUrl() const;
    // The progress dialog open now, or null.
    ModalDialog* progressDialog() const { return _dialog; }

signals:
    // The bar was made (the screen places it) or removed (null).
    void audioPlayerChanged(nelvik::app::AudioPlayerWidget* bar);
    // What playingAudioUrl() gives has changed.
    void playingAudioChanged(const QUrl& url);

private:
    void updatePlayingAudio();

    QPointer<QWidget> _screen;
    QPointer<AudioPlayerWidget> _audio;
    std::optional<QUrl> _audioUrl;
    QPointer<ModalDialog> _dialog;
    std::function<void()> _onAudioClose;
    QUrl _playingUrl;
};

} // namespace nelvik::app
