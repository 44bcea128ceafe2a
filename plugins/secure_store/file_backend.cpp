/*
 * Keeps the secure store's blob in the single file at _path, readable by its owner only. load
 * gives none when the file is absent and narrows wider rights before reading. save writes a
 * temporary file beside the target, syncs it and renames it over the old one. erase deletes the
 * file and also succeeds when it is already absent. Failures become nelvik::Error carrying the
 * system's error text.
 */
#include "file_backend.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nelvik::plugins {

namespace {

// Takes the error number as an argument rather than reading errno, because calls made after the
// failure, such as unlink, may change errno.
Error fileError(const QString& what, const QString& path, int err)
{
    return Error(QStringLiteral("Ошибка защищённого хранилища: %1 %2 (%3)")
                     .arg(what, path, QString::fromLocal8Bit(std::strerror(err))));
}

// Loops because write may take fewer bytes than asked. For example, a 10-byte blob written as 4
// and then 6 bytes ends when done reaches 10. EINTR retries; any other error returns false and
// leaves errno set for the caller.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

FileBackend::FileBackend(QString path) : _path(std::move(path)) {}

Task<std::optional<QByteArray>> FileBackend::load()
{
    const QByteArray native = QFile::encodeName(_path);
    struct stat st {};
    // A missing file means nothing is stored and gives none; any other stat failure is thrown.
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            co_return std::nullopt;
        throw fileError(QStringLiteral("не удалось прочитать файл"), _path, errno);
    }
    // A copy restored from a backup may come with wider rights: narrow them before reading.
    if ((st.st_mode & 077) != 0) {
        qCWarning(lcPlugins) << "secure store: file was readable by others, restricting it";
        // The mask 077 covers the group and other bits, so mode 0644 gives 044 and is reset to
        // 0600.
        if (::chmod(native.constData(), S_IRUSR | S_IWUSR) != 0)
            throw fileError(QStringLiteral("не удалось ограничить доступ к файлу"), _path, errno);
    }
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Ошибка защищённого хранилища: не удалось прочитать файл %1 (%2)")
                        .arg(_path, file.errorString()));
    co_return file.readAll();
}

Task<void> FileBackend::save(QByteArray blob)
{
    const QString dir = QFileInfo(_path).absolutePath();
    if (!QDir().mkpath(dir))
        throw Error(QStringLiteral("Ошибка защищённого хранилища: не удалось создать папку ") + dir);

    // The temporary file sits beside the target so that the rename stays within one directory.
    // mkstemp replaces the X's in place, which is why the buffer is mutable.
    QByteArray temp = QFile::encodeName(_path + QStringLiteral(".XXXXXX"));
    // mkstemp creates the file with mode 0600 whatever the umask.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw fileError(QStringLiteral("не удалось записать файл"), _path, errno);
    // Syncing before the rename puts the new content on disk before it replaces the old file.
    const bool written = writeAll(fd, blob) && ::fsync(fd) == 0;
    // Kept before close, which may overwrite errno.
    const int writeErr = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        throw fileError(QStringLiteral("не удалось записать файл"), _path, writeErr);
    }
    // On failure the old file stays as it was and the temporary file is removed.
    if (::rename(temp.constData(), QFile::encodeName(_path).constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        throw fileError(QStringLiteral("не удалось заменить файл"), _path, err);
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    // Best effort: the data is already in place, so a directory that cannot be opened is ignored.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    co_return;
}

Task<void> FileBackend::erase()
{
    // ENOENT is accepted, so erasing an empty store succeeds.
    if (::unlink(QFile::encodeName(_path).constData()) != 0 && errno != ENOENT)
        throw fileError(QStringLiteral("не удалось удалить файл"), _path, errno);
    co_return;
}

} // namespace nelvik::plugins
