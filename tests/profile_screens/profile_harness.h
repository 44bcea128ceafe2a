#pragma once
// What the profile and settings tests share: the account screens' harness (a dev server of
// the test's own, the real platform services, the backend client and a main window, with the
// shared test::await), and a signed-in user.

#include "account_harness.h"

#include <QString>

namespace nelvik::test {

// Signs in on the backend with `email` and `password` and stores the identity as the
// sign-in screen does.
void signIn(const QString& tag, const QString& userId, const QString& email, const QString& password);

} // namespace nelvik::test
