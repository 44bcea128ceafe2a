# The keyring (QtKeychain and its D-Bus Secret Service client) lives in the module, loaded when
# the store first tries the keyring.
find_package(Qt6Keychain REQUIRED)
set(module_sources keyring_backend.cpp keyring_backend.h)
set(module_libraries Qt6Keychain::Qt6Keychain)
