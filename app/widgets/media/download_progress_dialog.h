#pragma once
// The dialog of one download: icon, title, file name, a progress bar with its label, and a
// cancel button. It starts its download when first shown and tells how it ended by one of
// three signals; it does not close itself (the caller closes it at once from the signal).
// A click outside does not close it, but cancel always can, and a stalled transfer ends
// with an error after its time-out.

#include "services/downloads/download.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace nelvik::app {

class ModalDialog;

class DownloadProgressDialog : public QWidget {
    Q_OBJECT
public:
    DownloadProgressDialog(QUrl url, QString savePath, QString fileName, QWidget* parent = nullptr);
    ~DownloadProgressDialog() override;

    // Opens the dialog in the overlay over `context`, barrier not dismissible.
    static ModalDialog* open(QWidget* context, DownloadProgressDialog* dialog);
    // Downloads `url` to `savePath` in a dialog over `context` that closes as soon as the
    // transfer ends; then runs `onComplete` with the path or `onError` with the error text
    // (a cancel runs neither). When `context` goes away first, the dialog closes and its
    // transfer ends without a word. `expectedSize`: see Download::setExpectedSize.
    static ModalDialog* run(QWidget* context, QUrl url, QString savePath, QString fileName,
                            std::function<void(const QString&)> onComplete,
                            std::function<void(const QString&)> onError,
                            std::optional<qint64> expectedSize = std::nullopt);

    // The label under the bar: "Готово!" when done, "Загрузка..." from a fraction of 1,
    // else the whole percentage ("43%").
    static QString progressLabel(double progress, bool isDone);

    Download* download() const { return _download; }
    double progress() const { return _progress; }
    bool isDone() const { return _isDone; }
    QString error() const { return _error; }
    QString fileName() const { return _fileName; }
    QString savePath() const { return _savePath; }
    // Starts the download (once; showing the dialog does it too).
    void start();
    void cancel();

    static constexpr const char* kCancelButtonName = "downloadCancel";

signals:
    void completed(const QString& savePath);
    void failed(const QString& errorText);
    void cancelled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onProgress(qint64 received, qint64 total);
    void onFinished();
    void refresh();

    QString _savePath;
    QString _fileName;
    Download* _download;
    double _progress = 0;
    qint64 _received = 0;
    bool _knownLength = true;
    bool _isDone = false;
    QString _error;

    QLabel* _fileLabel;
    QProgressBar* _bar;
    QLabel* _status;
    QLabel* _errorLabel;
    QPushButton* _cancel;
};

} // namespace nelvik::app
