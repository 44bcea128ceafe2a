#pragma once
// One download into a local file. The body is streamed to "<target>.part" and renamed onto the
// target only once the whole answer has arrived with the length it announced, so an
// interrupted transfer never leaves a file that looks complete. Only http and https are
// fetched; when the size of the file is known beforehand (a message tells it), an answer of any
// other length is not that file and fails too. A transfer that receives nothing for kStallTimeoutMs (on the clock seam) ends with
// an error; cancel() ends it at once. Either way the part file is removed.
//
//   auto* job = new Download(url, path, this);
//   connect(job, &Download::finished, ...);   // state() tells how it ended
//   job->start();

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace nelvik::app {

class Download : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Succeeded, Failed, Cancelled };
    Q_ENUM(State)

    Download(QUrl url, QString targetPath, QObject* parent = nullptr);
    ~Download() override;

    // The size the file is known to have; set before start(). An answer that announces or
    // brings another length fails and leaves nothing.
    void setExpectedSize(std::optional<qint64> bytes) { _expected = bytes; }
    std::optional<qint64> expectedSize() const { return _expected; }
    // Whether a copy already on disk is the file: with a known size, only one of that size.
    static bool isCompleteCopy(const QString& path, std::optional<qint64> expectedSize);

    void start();
    // Stops the transfer and removes what was written; finished() follows with Cancelled.
    void cancel();

    QUrl url() const { return _url; }
    QString targetPath() const { return _target; }
    QString partPath() const { return _target + QStringLiteral(".part"); }
    State state() const { return _state; }
    bool isRunning() const { return _state == State::Running; }
    qint64 received() const { return _received; }
    // The announced length, or -1 when the server gave none.
    qint64 total() const { return _total; }
    // The text form of the failure ("Exception: HTTP 404"); empty unless Failed.
    QString errorText() const { return _error; }

    // The URL when it is http or https with a host; otherwise none.
    static bool isWebUrl(const QUrl& url);

    static constexpr int kStallTimeoutMs = 30'000;
    static constexpr qint64 kMaxBytes = 2LL * 1024 * 1024 * 1024;

signals:
    void progress(qint64 received, qint64 total);
    void finished();

private:
    void onReadyRead();
    void onFinished();
    void fail(const QString& message);
    void end(State state);
    void armStallCheck(int ms);
    bool checkStatus();

    QUrl _url;
    QString _target;
    State _state = State::Idle;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<QFile> _part;
    qint64 _received = 0;
    qint64 _total = -1;
    std::optional<qint64> _expected;
    bool _statusChecked = false;
    QString _error;
    std::int64_t _lastActivityMicros = 0;
    std::uint64_t _stallTimer = 0;
};

} // namespace nelvik::app
