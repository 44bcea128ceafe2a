/*
 * Runs each keyring call as a QtKeychain job bounded by a time-out and sorts its outcome. load,
 * save and erase each build a job for the same service and key and pass it to runJob. Success sets
 * _lastFailure to None. A failure sets it through classify, logs a warning and throws an Error
 * with failureText. A time-out counts as a failure in all three, whatever the job would answer
 * later.
 */
#include "keyring_backend.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/completion.h"

#include <qt6keychain/keychain.h>

#include <QPointer>

namespace nelvik::plugins {

namespace {

// What one job ended with. A time-out leaves error at its default NoError, so timedOut has to be
// tested before error.
struct JobResult {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
    bool timedOut = false;
};

// Runs one keyring job to its end or to the time-out. A job that times out keeps running
// and deletes itself when it finishes; its late answer is ignored.
Task<JobResult> runJob(QKeychain::Job* job, int timeoutMs)
{
    internal::Completion<JobResult> done;
    job->setAutoDelete(true);
    // The connection's context is the job itself, so the connection goes away with the
    // auto-deleted job. Only read jobs carry text to copy.
    QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* finished) mutable {
        JobResult result;
        result.error = finished->error();
        result.errorString = finished->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
            result.text = read->textData();
        done.settle(std::move(result));
    });
    // The timer is tied to no object, so it is cancelled once the completion has settled.
    const auto timer = Clock::instance().singleShot(timeoutMs, nullptr, [done]() mutable {
        JobResult result;
        result.timedOut = true;
        done.settle(std::move(result));
    });
    job->start();
    JobResult result = co_await done;
    Clock::instance().cancel(timer);
    co_return result;
}

QString failureText(const JobResult& result)
{
    if (result.timedOut)
        return QStringLiteral("Ошибка защищённого хранилища: связка ключей не ответила вовремя");
    return QStringLiteral("Ошибка защищённого хранилища: ") + result.errorString;
}

// timedOut is tested first because a timed-out result still holds NoError. For example, a job that
// never answers yields TimedOut, and a job failing with NoBackendAvailable yields NoBackend.
KeyringBackend::Failure classify(const JobResult& result)
{
    if (result.timedOut)
        return KeyringBackend::Failure::TimedOut;
    if (result.error == QKeychain::NoBackendAvailable)
        return KeyringBackend::Failure::NoBackend;
    return KeyringBackend::Failure::Other;
}

} // namespace

KeyringBackend::KeyringBackend(QString service, QString key, int timeoutMs)
    : _service(std::move(service)), _key(std::move(key)), _timeoutMs(timeoutMs)
{
}

Task<std::optional<QByteArray>> KeyringBackend::load()
{
    auto* job = new QKeychain::ReadPasswordJob(_service);
    // With the insecure fallback off, QtKeychain fails the job instead of keeping the secret in
    // its unencrypted store.
    job->setInsecureFallback(false);
    job->setKey(_key);
    const JobResult result = co_await runJob(job, _timeoutMs);
    // A missing entry is the normal state before the first save, so it reads as nothing stored
    // rather than as a failure. It must be tested before the general error check below.
    if (!result.timedOut && result.error == QKeychain::EntryNotFound) {
        _lastFailure = Failure::None;
        co_return std::nullopt;
    }
    if (result.timedOut || result.error != QKeychain::NoError) {
        _lastFailure = classify(result);
        qCWarning(lcPlugins) << "secure store: keyring read failed:" << (result.timedOut ? QStringLiteral("time-out") : result.errorString);
        throw Error(failureText(result));
    }
    _lastFailure = Failure::None;
    co_return result.text.toUtf8();
}

Task<void> KeyringBackend::save(QByteArray blob)
{
    auto* job = new QKeychain::WritePasswordJob(_service);
    job->setInsecureFallback(false);
    job->setKey(_key);
    // The blob is kept as text decoded from UTF-8, and load turns it back into UTF-8 bytes.
    job->setTextData(QString::fromUtf8(blob));
    const JobResult result = co_await runJob(job, _timeoutMs);
    if (result.timedOut || result.error != QKeychain::NoError) {
        _lastFailure = classify(result);
        qCWarning(lcPlugins) << "secure store: keyring write failed:" << (result.timedOut ? QStringLiteral("time-out") : result.errorString);
        throw Error(failureText(result));
    }
    _lastFailure = Failure::None;
}

Task<void> KeyringBackend::erase()
{
    auto* job = new QKeychain::DeletePasswordJob(_service);
    job->setInsecureFallback(false);
    job->setKey(_key);
    const JobResult result = co_await runJob(job, _timeoutMs);
    // Deleting what is not there is no failure.
    if (!result.timedOut && (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound)) {
        _lastFailure = Failure::None;
        co_return;
    }
    _lastFailure = classify(result);
    qCWarning(lcPlugins) << "secure store: keyring delete failed:" << (result.timedOut ? QStringLiteral("time-out") : result.errorString);
    throw Error(failureText(result));
}

} // namespace nelvik::plugins
