/*
 * Keeps what the app's entry hands over in one function-local static, so every static accessor
 * reads the same values. assetsPath() and entryArguments() return empty values until set() has
 * run. The registry is not kept here: set() passes it to ServiceRegistry::setCurrent, and
 * registry() reads it back from there.
 */
#include "main/app_context.h"

#include <QDir>

namespace nelvik::app {

namespace {
struct State {
    QString assets;
    QStringList arguments;
};
// The state is built on first call, so it exists whenever any accessor runs, whatever the order of
// static initialisation.
State& state()
{
    static State s;
    return s;
}
} // namespace

void AppContext::set(const QString& assetsPath, const QStringList& entryArguments, engine::ServiceRegistry* registry)
{
    state().assets = assetsPath;
    state().arguments = entryArguments;
    engine::ServiceRegistry::setCurrent(registry);
}

QString AppContext::assetsPath()
{
    return state().assets;
}

QString AppContext::assetFile(const QString& relativePath)
{
    // Example: assets "/opt/app" and "sounds/send_message.mp3" give
    // "/opt/app/assets/sounds/send_message.mp3".
    return QDir(state().assets).filePath(QStringLiteral("assets/") + relativePath);
}

QStringList AppContext::entryArguments()
{
    return state().arguments;
}

engine::ServiceRegistry* AppContext::registry()
{
    return engine::ServiceRegistry::current();
}

} // namespace nelvik::app
