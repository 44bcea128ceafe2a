/*
 * Fetches one URL into "<target>.part" and moves it onto the target only after every check passes.
 * start() opens the part file and sends a GET on the shared network manager. Each readyRead checks
 * the status once, then the size limits, then writes the chunk. finished() drains the last bytes,
 * checks the lengths and renames. Every outcome, stall timeouts included, goes through fail() or
 * end(); these only act while Running, tear down the reply, timer and part file, and emit
 * finished().
 */
#include "services/downloads/download.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

Q_LOGGING_CATEGORY(lcDownloads, "nelvik.app.downloads", QtWarningMsg)

namespace nelvik::app {

namespace {
// Made on first use and never deleted. The redirect policy refuses redirects that step down from
// https to http.
QNetworkAccessManager& network()
{
    // Lives until the process ends, like the image loader's: replies may outlive any screen.
    static auto* manager = [] {
        auto* m = new QNetworkAccessManager;
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *manager;
}
} // namespace

Download::Download(QUrl url, QString targetPath, QObject* parent)
    : QObject(parent), _url(std::move(url)), _target(std::move(targetPath))
{
}

Download::~Download()
{
    // The timer is cancelled first so its callback cannot run on a destroyed object. The reply is
    // disconnected before the abort so the abort's signals no longer reach this object. No
    // finished() is emitted here.
    Clock::instance().cancel(_stallTimer);
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
    }
    // Only a running transfer still owns a part file: end() has already renamed it (Succeeded) or
    // removed it (Failed, Cancelled).
    if (_state == State::Running && _part) {
        _part->close();
        _part->remove();
    }
}

bool Download::isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool Download::isCompleteCopy(const QString& path, std::optional<qint64> expectedSize)
{
    const QFileInfo copy(path);
    // A negative expected size counts as unknown, so any existing file passes.
    return copy.isFile() && (!expectedSize || *expectedSize < 0 || copy.size() == *expectedSize);
}

namespace {
QString wrongLength(qint64 got, qint64 expected)
{
    return QStringLiteral("Сервер прислал не тот файл: %1 байт вместо %2").arg(got).arg(expected);
}
} // namespace

void Download::start()
{
    // start() acts only once; later calls, and calls after the end, do nothing.
    if (_state != State::Idle)
        return;
    _state = State::Running;
    if (!isWebUrl(_url)) {
        // Queued, so a caller that connects after start() still hears the end.
        QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("Неподдерживаемый адрес файла")); },
                                  Qt::QueuedConnection);
        return;
    }
    // Truncate drops whatever an earlier interrupted transfer left in the part file.
    _part = std::make_unique<QFile>(partPath());
    if (!_part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString why = _part->errorString();
        _part.reset();
        QMetaObject::invokeMethod(this, [this, why] { fail(QStringLiteral("Не удалось создать файл: ") + why); },
                                  Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(_url);
    // The announced length must be the length of what is written.
    request.setRawHeader("Accept-Encoding", "identity");
    _reply = network().get(request);
    connect(_reply, &QNetworkReply::readyRead, this, &Download::onReadyRead);
    connect(_reply, &QNetworkReply::finished, this, &Download::onFinished);
    // The idle clock starts at the request, so a server that never answers also times out.
    _lastActivityMicros = Clock::instance().nowMicrosSinceEpoch();
    armStallCheck(kStallTimeoutMs);
}

void Download::cancel()
{
    if (_state != State::Running)
        return;
    end(State::Cancelled);
}

void Download::armStallCheck(int ms)
{
    // One timer that re-arms itself for the time left, instead of one timer per chunk.
    _stallTimer = Clock::instance().singleShot(ms, this, [this] {
        // The timer has fired, so its id no longer needs cancelling.
        _stallTimer = 0;
        if (_state != State::Running)
            return;
        // Example: a check due at 30000 ms finds the last chunk came 10000 ms ago, so it re-arms
        // for the remaining 20000 ms.
        const std::int64_t idleMs = (Clock::instance().nowMicrosSinceEpoch() - _lastActivityMicros) / 1000;
        if (idleMs >= kStallTimeoutMs)
            fail(QStringLiteral("Сервер не отвечает, загрузка прервана"));
        else
            armStallCheck(int(kStallTimeoutMs - idleMs));
    });
}

bool Download::checkStatus()
{
    // The status and headers are judged on the first call only; later calls pass.
    if (_statusChecked)
        return true;
    _statusChecked = true;
    const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        fail(QStringLiteral("HTTP %1").arg(status));
        return false;
    }
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = _reply->rawHeader("Content-Encoding").trimmed().toLower();
    // The announced length is kept only for an unencoded body, because a compressed length would
    // not match the bytes written.
    if (length.isValid() && (encoding.isEmpty() || encoding == "identity"))
        _total = length.toLongLong();
    if (_total > kMaxBytes) {
        fail(QStringLiteral("Файл слишком большой"));
        return false;
    }
    // An error page or a stand-in answered with 200 is no copy of the file.
    if (_expected && *_expected >= 0 && _total >= 0 && _total != *_expected) {
        fail(wrongLength(_total, *_expected));
        return false;
    }
    return true;
}

void Download::onReadyRead()
{
    // The status is checked before reading, so the body of an error answer is never written.
    if (_state != State::Running || !checkStatus())
        return;
    const QByteArray chunk = _reply->readAll();
    // An empty read does not count as activity for the stall check.
    if (chunk.isEmpty())
        return;
    _lastActivityMicros = Clock::instance().nowMicrosSinceEpoch();
    _received += chunk.size();
    // A body longer than the length it announced is refused as it arrives, not only at the end.
    if (_received > kMaxBytes || (_total >= 0 && _received > _total)) {
        fail(QStringLiteral("Файл слишком большой"));
        return;
    }
    if (_expected && *_expected >= 0 && _received > *_expected) {
        fail(wrongLength(_received, *_expected));
        return;
    }
    // A short write counts as a failure, since the file would otherwise miss bytes.
    if (_part->write(chunk) != chunk.size()) {
        fail(QStringLiteral("Не удалось записать файл: ") + _part->errorString());
        return;
    }
    // total is -1 when the length is unknown.
    emit progress(_received, _total);
}

void Download::onFinished()
{
    if (_state != State::Running)
        return;
    if (_reply->error() != QNetworkReply::NoError) {
        const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An error status arrives as a reply error too; its code is the clearer message.
        if (status != 0 && status != 200 && !_statusChecked)
            fail(QStringLiteral("HTTP %1").arg(status));
        else
            fail(QStringLiteral("Соединение прервано: ") + _reply->errorString());
        return;
    }
    if (!checkStatus())
        return;
    // Bytes that arrived with finished() and no readyRead of their own are written here; a failure
    // inside sets the state, which the next line checks.
    onReadyRead();
    if (_state != State::Running)
        return;
    if (!_part->flush()) {
        fail(QStringLiteral("Не удалось записать файл: ") + _part->errorString());
        return;
    }
    _part->close();
    // Both checks use the byte count, so a transfer cut short is never renamed onto the target.
    if (_total >= 0 && _received != _total) {
        fail(QStringLiteral("Файл получен не полностью"));
        return;
    }
    if (_expected && *_expected >= 0 && _received != *_expected) {
        fail(wrongLength(_received, *_expected));
        return;
    }
    // An existing target is removed first because QFile::rename does not overwrite an existing
    // file.
    if (QFile::exists(_target) && !QFile::remove(_target)) {
        fail(QStringLiteral("Не удалось заменить файл"));
        return;
    }
    if (!_part->rename(_target)) {
        fail(QStringLiteral("Не удалось сохранить файл: ") + _part->errorString());
        return;
    }
    end(State::Succeeded);
}

void Download::fail(const QString& message)
{
    if (_state != State::Running)
        return;
    // The stored text is the Error's text form, as errorText() gives it.
    _error = Error(message).text();
    qCDebug(lcDownloads).noquote() << "download failed:" << _error;
    end(State::Failed);
}

void Download::end(State state)
{
    // The order matters: the timer stops, the reply is disconnected before abort() so the abort
    // cannot re-enter onFinished, and deleteLater() is used because this may run inside one of the
    // reply's own slots.
    Clock::instance().cancel(_stallTimer);
    _stallTimer = 0;
    if (_reply) {
        _reply->disconnect(this);
        if (!_reply->isFinished())
            _reply->abort();
        _reply->deleteLater();
        _reply = nullptr;
    }
    if (_part && state != State::Succeeded) {
        _part->close();
        _part->remove();
    }
    _part.reset();
    // The state is set before the signal so receivers read the outcome from state().
    _state = state;
    emit finished();
}

} // namespace nelvik::app
