#pragma once
// Demo data for a local run: three users with accounts, a direct room and a group with
// encrypted messages, and a gift. Made once per database; the demo passwords are drawn at
// random then and kept, so every start can print them again.

#include <QList>
#include <QString>

#include <span>

namespace nelvik::devserver {

class AdminService;
class Database;
class MessageCipher;

class DemoSeeder {
public:
    struct DemoUser {
        QString tag;
        QString password;
    };
    static QList<DemoUser> seed(Database& db, AdminService& admin);

private:
    struct Person {
        const char* tag;
        const char* name;
        const char* role;
    };
    static void seedRows(Database& db, AdminService& admin, std::span<const Person> people, QList<DemoUser>& out);
};

} // namespace nelvik::devserver
