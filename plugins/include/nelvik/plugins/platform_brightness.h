#pragma once
// The desktop's light or dark preference, with change notifications.

#include <QObject>

namespace nelvik::plugins {

class PlatformBrightness : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kInterfaceId = "nelvik.PlatformBrightness/1";
    using QObject::QObject;
    ~PlatformBrightness() override = default;

    virtual bool isDark() const = 0;

signals:
    void changed(bool dark);
};

} // namespace nelvik::plugins
