#pragma once
// Links handed to the app from outside (the host's command line or a desktop handler).

#include <QObject>
#include <QUrl>

#include <optional>

namespace nelvik::plugins {

class DeepLinks : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kInterfaceId = "nelvik.DeepLinks/1";
    using QObject::QObject;
    ~DeepLinks() override = default;

    // The last link that arrived, so a link that came before the app listened is not lost.
    virtual std::optional<QUrl> latestLink() const = 0;
    // Called by the host for each incoming link; invalid URLs are dropped.
    virtual void deliver(const QUrl& link) = 0;

signals:
    void linkReceived(const QUrl& link);
};

} // namespace nelvik::plugins
