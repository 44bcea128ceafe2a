#include "nelvik/plugins/internal/plugin_module.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>

namespace nelvik::plugins::internal {

namespace {
QStringList moduleDirectories()
{
    QStringList dirs;
    const QString program = QCoreApplication::instance()
                                ? QCoreApplication::applicationDirPath()
                                : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    dirs << QDir(program).filePath(QStringLiteral("lib"));
#ifdef NELVIK_PLUGIN_MODULE_DIR
    // Programs of the build tree outside bin/ (tests, benchmarks) and copies of it.
    dirs << QStringLiteral(NELVIK_PLUGIN_MODULE_DIR);
#endif
    return dirs;
}

// Never unloaded: objects made there may live until the process ends.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

void* load(const QString& moduleFile)
{
    const QString path = modulePath(moduleFile);
    if (path.isEmpty())
        throw Error(QStringLiteral("Модуль платформы не найден: ") + moduleFile);
    QElapsedTimer took;
    took.start();
    void* handle = ::dlopen(QFile::encodeName(path).constData(), kOpenFlags);
    if (!handle)
        throw Error(QStringLiteral("Модуль платформы не загружен: ") + QString::fromLocal8Bit(::dlerror()));
    qCDebug(lcPlugins) << "module" << moduleFile << "loaded in" << took.elapsed() << "ms";
    return handle;
}
} // namespace

QString modulePath(const QString& moduleFile)
{
    for (const QString& dir : moduleDirectories()) {
        const QString candidate = QDir(dir).filePath(moduleFile);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

void mapModule(const QString& path)
{
    // The same flags as the first use, so that it finds this very handle already loaded.
    if (!path.isEmpty())
        ::dlopen(QFile::encodeName(path).constData(), kOpenFlags);
}

void* moduleSymbol(const QString& moduleFile, const char* symbol)
{
    static QHash<QString, void*> loaded; // UI thread only
    void*& handle = loaded[moduleFile];
    if (!handle)
        handle = load(moduleFile);
    void* address = ::dlsym(handle, symbol);
    if (!address)
        throw Error(QStringLiteral("Модуль платформы %1 без точки входа %2").arg(moduleFile, QString::fromLatin1(symbol)));
    return address;
}

} // namespace nelvik::plugins::internal
