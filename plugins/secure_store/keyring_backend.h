#pragma once
// The blob as one secret of the desktop keyring (Secret Service through QtKeychain).
// Every call has a time-out: an unlock prompt may otherwise wait for ever.

#include "store_backend.h"

namespace nelvik::plugins {

class KeyringBackend final : public StoreBackend {
public:
    // Why a keyring call failed; the store decides on the first choice by it.
    enum class Failure { None, NoBackend, TimedOut, Other };

    KeyringBackend(QString service, QString key, int timeoutMs);
    QString name() const override { return QStringLiteral("keyring"); }
    Task<std::optional<QByteArray>> load() override;
    Task<void> save(QByteArray blob) override;
    Task<void> erase() override;

    Failure lastFailure() const { return _lastFailure; }

private:
    QString _service;
    QString _key;
    int _timeoutMs;
    Failure _lastFailure = Failure::None;
};

} // namespace nelvik::plugins
