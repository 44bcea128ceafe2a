/*
 * Creates demo data once per database through AdminService and returns each demo user's tag and
 * password. seed checks a meta flag: when it is set, it only reads the passwords kept in meta.
 * Otherwise seedRows creates the rows inside one transaction, and the flag is written in that same
 * transaction. Rooms, messages and the gift refer to users by their position in the people array.
 */
#include "demo_seeder.h"

#include "admin_service.h"
#include "database.h"
#include "installation_keys.h"
#include "time_text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

namespace nelvik::devserver {

QList<DemoSeeder::DemoUser> DemoSeeder::seed(Database& db, AdminService& admin)
{
    const Person people[] = {{"anna", "Анна", "owner"}, {"boris", "Борис", "premium"}, {"vera", "Вера", ""}};
    QList<DemoUser> out;
    // Already seeded: nothing is created, and the passwords come back from meta, so each start
    // reports the same ones.
    if (db.meta(QStringLiteral("demo_seeded")) == QLatin1String("1")) {
        for (const Person& p : people)
            out.append({QString::fromLatin1(p.tag), db.meta(QStringLiteral("demo_password_") + QLatin1String(p.tag))});
        return out;
    }
    // All or nothing: a seeding cut short leaves no half of it behind to collide with the next.
    db.begin();
    try {
        seedRows(db, admin, people, out);
        // Set before commit, so the flag can never become durable without the rows it stands for.
        db.setMeta(QStringLiteral("demo_seeded"), QStringLiteral("1"));
        db.commit();
    } catch (...) {
        // Undoes every row written so far, then rethrows so the caller sees the original error.
        db.rollback();
        throw;
    }
    return out;
}

void DemoSeeder::seedRows(Database& db, AdminService& admin, std::span<const Person> people, QList<DemoUser>& out)
{
    QStringList ids;
    for (const Person& p : people) {
        const QString password = InstallationKeys::randomAlphanumeric(10);
        QJsonObject columns{{"status", "offline"}, {"bio", "Демо-пользователь"}};
        // An empty role, as for vera, leaves the role column out of the request.
        if (*p.role)
            columns.insert(QStringLiteral("role"), QString::fromLatin1(p.role));
        ids << admin.createUser(QJsonObject{{"tag", p.tag}, {"password", password}, {"name", QString::fromUtf8(p.name)},
                                            {"columns", columns}})
                   .value(QStringLiteral("id")).toString();
        db.setMeta(QStringLiteral("demo_password_") + QLatin1String(p.tag), password);
        out.append({QString::fromLatin1(p.tag), password});
    }
    // Indexes 0 to 2 follow the order of people: the direct room joins anna and boris, and the
    // group joins all three.
    const QString direct = admin.createRoom(QJsonObject{{"type", "direct"}, {"name", ""},
                                                        {"participants", QJsonArray{ids[0], ids[1]}}})
                               .value(QStringLiteral("id")).toString();
    const QString group = admin.createRoom(QJsonObject{{"type", "group"}, {"name", "Nelvik: демо-группа"},
                                                       {"participants", QJsonArray{ids[0], ids[1], ids[2]}},
                                                       {"columns", QJsonObject{{"description", "Группа для пробы"},
                                                                               {"tag", "demo_group"}}}})
                              .value(QStringLiteral("id")).toString();
    struct Line {
        int room; // 0 direct, 1 group
        int author;
        const char* text;
    };
    const Line lines[] = {{0, 0, "Привет! Это демо-переписка."}, {0, 1, "Привет, Анна!"},
                          {0, 0, "Как дела?"},                  {0, 1, "Отлично, пробую Nelvik."},
                          {1, 2, "Всем привет в группе!"},      {1, 0, "Добро пожаловать, Вера."},
                          {1, 1, "Сообщения здесь зашифрованы."}};
    // Timestamps start an hour back and step one minute per line, so the seven messages fall on
    // minutes 0 to 6 and keep their order.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    int minute = 0;
    for (const Line& l : lines) {
        const QString at = TimeText::fromDateTime(start.addSecs(60 * minute++));
        admin.insertMessages(QJsonObject{{"room_id", l.room ? group : direct},
                                         {"profile_id", ids[l.author]},
                                         {"rows", QJsonArray{QJsonObject{{"text", QString::fromUtf8(l.text)},
                                                                         {"created_at", at}, {"updated_at", at}}}}});
    }
    // The gift's id comes from the row insertRows returns, and that id links the gift as one from
    // boris to anna.
    const QJsonArray gifts = admin.insertRows(QStringLiteral("gifts"),
                                              QJsonArray{QJsonObject{{"emoji", "🌹"}, {"name", "Роза"}, {"price", 10}}});
    admin.insertRows(QStringLiteral("user_gifts"),
                     QJsonArray{QJsonObject{{"user_id", ids[0]}, {"from_user_id", ids[1]},
                                            {"gift_id", gifts.first().toObject().value(QStringLiteral("id"))}}});
}

} // namespace nelvik::devserver
