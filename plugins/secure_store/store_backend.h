#pragma once
// Where the secure store keeps its one blob of entries.

#include "nelvik/core/task.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace nelvik::plugins {

class StoreBackend {
public:
    virtual ~StoreBackend() = default;
    virtual QString name() const = 0;
    // None when nothing is stored yet.
    virtual Task<std::optional<QByteArray>> load() = 0;
    virtual Task<void> save(QByteArray blob) = 0;
    virtual Task<void> erase() = 0;
};

} // namespace nelvik::plugins
