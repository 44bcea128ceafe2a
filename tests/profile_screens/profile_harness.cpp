#include "profile_harness.h"

#include "services/auth_service.h"

namespace nelvik::test {

void await(Task<void> task, int timeoutMs)
{
    await([](Task<void> t) -> Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)), timeoutMs);
}

void signIn(const QString& tag, const QString& userId, const QString& email, const QString& password)
{
    app::AuthService auth;
    await(auth.signInWithEmail(email, password));
    await(auth.saveUser(tag, userId));
}

} // namespace nelvik::test
