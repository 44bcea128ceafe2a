#pragma once
// The keys and settings of one installation, made at random when the database is new and
// kept in it, so a database keeps its keys across restarts. None is built in.

#include <QString>

namespace nelvik::devserver {

class Database;

struct InstallationKeys {
    QString publishableKey; // "sb_publishable_" + 22 characters (37 in all)
    QString serviceKey;
    QString jwtSecret;
    QString cipherKey;      // 44 base64 characters, 32 bytes
    QString gifApiKey;      // 32 letters and digits
    QString mailDomain;
    QString legacyBaseUrl;

    static InstallationKeys loadOrCreate(Database& db);
    static QString randomAlphanumeric(int length);
};

} // namespace nelvik::devserver
