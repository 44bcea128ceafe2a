#pragma once
// The platform's secure store as the app and its backend client reach it: every operation
// first waits for the first frame (FirstFrameGate), because the store's first use loads the
// desktop keyring's libraries. Operations keep their order: they pass the gate in the order
// they came and the platform's store serves them one after the other.

#include "nelvik/plugins/secure_store.h"

namespace nelvik::app {

class DeferredSecureStore final : public plugins::SecureStore {
public:
    // The one instance, or null while the platform offers no secure store.
    static DeferredSecureStore* instance();

    Task<std::optional<QString>> read(QString key) override;
    Task<void> write(QString key, QString value) override;
    Task<void> remove(QString key) override;
    Task<void> removeAll() override;

private:
    DeferredSecureStore() = default;
    // The platform's store, looked up when the gate has been passed.
    static plugins::SecureStore& platform();
};

} // namespace nelvik::app
