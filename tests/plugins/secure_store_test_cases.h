#pragma once
// Cases that every secure-store back end must pass; run against the keyring and the file.

#include "nelvik/test/await.h"

#include "secure_store/secure_store_service.h"

#include <QtTest>

namespace nelvik::test {

inline void checkStoreContract(const QString& directory, const QString& expectedBackend)
{
    using plugins::SecureStoreService;
    SecureStoreService::Options options;
    options.directory = directory;
    {
        SecureStoreService store(options);
        QCOMPARE(await(store.read(QStringLiteral("user_id"))), std::nullopt);
        await(store.write(QStringLiteral("user_id"), QStringLiteral("u-1")));
        await(store.write(QStringLiteral("user_tag"), QStringLiteral("анна 🌸 \"quoted\"")));
        await(store.write(QStringLiteral("is_logged_in"), QStringLiteral("true")));
        await(store.write(QStringLiteral("user_id"), QStringLiteral("u-2")));
        await(store.remove(QStringLiteral("is_logged_in")));
        await(store.remove(QStringLiteral("never_written")));
        QCOMPARE(store.backendName(), expectedBackend);
    }
    // A new instance (a restart) finds the same place and the same entries.
    SecureStoreService again(options);
    QCOMPARE(await(again.read(QStringLiteral("user_id"))), std::optional<QString>(QStringLiteral("u-2")));
    QCOMPARE(await(again.read(QStringLiteral("user_tag"))), std::optional<QString>(QStringLiteral("анна 🌸 \"quoted\"")));
    QCOMPARE(await(again.read(QStringLiteral("is_logged_in"))), std::nullopt);
    QCOMPARE(again.backendName(), expectedBackend);

    // Writes started without waiting are applied one after the other; none is lost.
    std::vector<Task<void>> pending;
    for (int i = 0; i < 10; ++i)
        pending.push_back(again.write(QStringLiteral("k%1").arg(i), QString::number(i)));
    for (auto& task : pending)
        await(std::move(task));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(await(again.read(QStringLiteral("k%1").arg(i))), std::optional<QString>(QString::number(i)));

    // Every entry goes, also keys the app does not know.
    await(again.removeAll());
    SecureStoreService afterWipe(options);
    for (const char* key : {"user_id", "user_tag", "k3"})
        QCOMPARE(await(afterWipe.read(QString::fromLatin1(key))), std::nullopt);
    await(afterWipe.write(QStringLiteral("user_id"), QStringLiteral("u-3")));
    QCOMPARE(await(afterWipe.read(QStringLiteral("user_id"))), std::optional<QString>(QStringLiteral("u-3")));
}

} // namespace nelvik::test
