#pragma once
// What the engine handed the app at its entry: the asset directory, the entry arguments
// (which the app does not read) and the platform services' registry.

#include "nelvik/engine/service_registry.h"

#include <QString>
#include <QStringList>

namespace nelvik::app {

class AppContext {
public:
    static void set(const QString& assetsPath, const QStringList& entryArguments,
                    engine::ServiceRegistry* registry);
    static QString assetsPath();
    // An app asset such as "sounds/send_message.mp3", looked up under the prefix "assets/".
    static QString assetFile(const QString& relativePath);
    static QStringList entryArguments();
    static engine::ServiceRegistry* registry();

    template <typename T>
    static T* service() { return registry() ? registry()->get<T>() : nullptr; }
};

} // namespace nelvik::app
