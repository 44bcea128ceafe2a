#pragma once
// Salted PBKDF2-HMAC-SHA256; the iteration count is the cost (low in tests, high otherwise).
// Stored as "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".

#include <QString>

namespace nelvik::devserver {

class PasswordHasher {
public:
    explicit PasswordHasher(int iterations);
    QString hash(const QString& password) const;
    // Compares in constant time; a stored text of another form never matches.
    static bool verify(const QString& password, const QString& stored);

private:
    int _iterations;
};

} // namespace nelvik::devserver
