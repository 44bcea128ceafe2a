#include "main/start_warm_up.h"

#include "toolkit/line_icons.h"

#include "nelvik/plugins/internal/plugin_module.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

namespace nelvik::app {

StartWarmUp::StartWarmUp(QObject* parent) : QObject(parent)
{
    // Found here: finding a module asks the application object, which belongs to this thread.
    QStringList modules;
    for (const char* file : {LineIcons::kModuleFile, kRecorderModuleFile})
        modules << plugins::internal::modulePath(QString::fromLatin1(file));
    _thread = std::thread([modules] {
        for (const QString& path : modules)
            plugins::internal::mapModule(path);
        // Loads the TLS back end and builds the default configuration, both shared by every
        // socket and guarded by Qt for use from any thread.
        if (QSslSocket::supportsSsl())
            QSslConfiguration::defaultConfiguration();
    });
}

StartWarmUp::~StartWarmUp()
{
    if (_thread.joinable())
        _thread.join();
}

} // namespace nelvik::app
