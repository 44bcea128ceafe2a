/*
 * Signs a test user in on the backend, then stores the user's tag and id through a new
 * AuthService.
 */
#include "profile_harness.h"

#include "services/auth_service.h"

namespace nelvik::test {

void signIn(const QString& tag, const QString& userId, const QString& email, const QString& password)
{
    app::AuthService auth;
    await(auth.signInWithEmail(email, password));
    await(auth.saveUser(tag, userId));
}

} // namespace nelvik::test
