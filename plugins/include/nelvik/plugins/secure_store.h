#pragma once
// Secure key-value store for the sign-in state and the backend session. Values are texts.
// Errors of the store itself (a keyring that fails, a file that cannot be written) are thrown
// as nelvik::Error and reach the caller.

#include "nelvik/core/task.h"

#include <QString>

#include <optional>

namespace nelvik::plugins {

class SecureStore {
public:
    static constexpr const char* kInterfaceId = "nelvik.SecureStore/1";
    virtual ~SecureStore() = default;

    virtual Task<std::optional<QString>> read(QString key) = 0;
    virtual Task<void> write(QString key, QString value) = 0;
    virtual Task<void> remove(QString key) = 0;
    // Deletes every entry, not only the app's known keys.
    virtual Task<void> removeAll() = 0;
};

} // namespace nelvik::plugins
