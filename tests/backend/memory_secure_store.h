#pragma once
// A secure store in memory, shared by the clients of one test (a client "restart" keeps it).
// It can be told to fail, to show that a broken store never breaks a sign-in.

#include "nelvik/core/errors.h"
#include "nelvik/plugins/secure_store.h"

#include <QMap>

namespace nelvik::test {

class MemorySecureStore final : public plugins::SecureStore {
public:
    QMap<QString, QString> values;
    bool failing = false;

    Task<std::optional<QString>> read(QString key) override
    {
        check();
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    Task<void> write(QString key, QString value) override
    {
        check();
        values.insert(key, value);
        co_return;
    }
    Task<void> remove(QString key) override
    {
        check();
        values.remove(key);
        co_return;
    }
    Task<void> removeAll() override
    {
        check();
        values.clear();
        co_return;
    }

private:
    void check() const
    {
        if (failing)
            throw Error(QStringLiteral("store unavailable"));
    }
};

} // namespace nelvik::test
