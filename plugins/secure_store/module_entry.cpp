// The entry of the keyring's module (libnelvik_secure_store.so), loaded when the secure store
// first tries the desktop keyring.

#include "keyring_backend.h"

extern "C" Q_DECL_EXPORT nelvik::plugins::StoreBackend* nelvik_keyring_backend_make(const QString& service,
                                                                                     const QString& key, int timeoutMs)
{
    return new nelvik::plugins::KeyringBackend(service, key, timeoutMs);
}
