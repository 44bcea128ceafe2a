/*
 * Builds one fixed description of the public tables and their to-one relations, and turns it into
 * SQLite table and index statements. Schema::instance makes that description once, on first use,
 * and every caller shares it. Lookups by table or column name scan in order and return a pointer
 * into the shared description, or null when no name matches. createStatements maps each column
 * type to a storage type and adds the key and unique constraints, then the indexes; typeName gives
 * the name the database itself would report.
 */
#include "schema.h"

namespace nelvik::devserver {

namespace {

// These helpers leave hidden false; only the password hash below turns it on.
ColumnDef text(const char* name) { return {QString::fromLatin1(name), ColumnType::Text}; }
ColumnDef flag(const char* name) { return {QString::fromLatin1(name), ColumnType::Bool}; }
ColumnDef integer(const char* name) { return {QString::fromLatin1(name), ColumnType::Int}; }
ColumnDef time(const char* name) { return {QString::fromLatin1(name), ColumnType::Time}; }

} // namespace

// Gives the first column whose name matches exactly (case-sensitive), or null. The pointer points
// into this TableDef, so it lives as long as the table does.
const ColumnDef* TableDef::column(const QString& wanted) const
{
    for (const ColumnDef& c : columns)
        if (c.name == wanted)
            return &c;
    return nullptr;
}

const Schema& Schema::instance()
{
    // A function-local static is made once, on the first call, and the language makes that first
    // call safe across threads.
    static const Schema schema;
    return schema;
}

Schema::Schema()
{
    // Hidden only keeps the column out of answers; it stays a real column in the created table.
    ColumnDef passwordHash = text("password_hash");
    passwordHash.hidden = true;
    // Each entry is a name, its columns in table order, and the columns made UNIQUE. Only users
    // has unique columns here.
    _tables = {
        {"users",
         {text("id"), text("tag"), text("name"), text("email"), text("phone"), passwordHash, text("invite_code"),
          text("role"), text("bio"), text("birth_date"), text("avatar_url"), text("status"),
          time("created_at")},
         {"tag", "invite_code"}},
        {"rooms",
         {text("id"), text("type"), text("name"), text("description"), text("tag"), text("avatar_url"),
          time("created_at"), time("updated_at")},
         {}},
        {"room_participants", {text("id"), text("room_id"), text("profile_id"), time("created_at")}, {}},
        {"messages",
         {text("id"), text("room_id"), text("profile_id"), text("encrypted_content"), text("encrypted_content_type"),
          time("created_at"), time("updated_at"), text("sender_name"), text("sender_tag"), text("sender_avatar"),
          text("reply_to_id"), text("reply_to_content"), text("reply_to_sender"), flag("is_voice"),
          text("voice_url"), integer("voice_duration"), flag("is_image"), text("image_caption"), flag("is_file"),
          text("file_name"), text("file_url"), integer("file_size"), text("file_mime_type"), flag("is_edited"),
          flag("is_deleted"), flag("is_pinned"), time("pinned_at")},
         {}},
        {"pinned_messages_history",
         {text("id"), text("room_id"), text("message_id"), text("pinned_by"), time("pinned_at"), time("unpinned_at")},
         {}},
        {"blocks", {text("id"), text("blocker_id"), text("blocked_id"), time("created_at")}, {}},
        {"gifts", {text("id"), text("emoji"), text("name"), integer("price"), time("created_at")}, {}},
        {"user_gifts",
         {text("id"), text("user_id"), text("from_user_id"), text("gift_id"), time("created_at")},
         {}},
    };
    // Each entry reads table.column → target.targetColumn. For example, messages.profile_id
    // resolves to users.id. Every target here is an id column, and blocks and user_gifts each link
    // to users twice.
    _relations = {
        {"messages", "profile_id", "users", "id"},
        {"messages", "room_id", "rooms", "id"},
        {"room_participants", "room_id", "rooms", "id"},
        {"room_participants", "profile_id", "users", "id"},
        {"pinned_messages_history", "message_id", "messages", "id"},
        {"pinned_messages_history", "room_id", "rooms", "id"},
        {"pinned_messages_history", "pinned_by", "users", "id"},
        {"blocks", "blocker_id", "users", "id"},
        {"blocks", "blocked_id", "users", "id"},
        {"user_gifts", "user_id", "users", "id"},
        {"user_gifts", "from_user_id", "users", "id"},
        {"user_gifts", "gift_id", "gifts", "id"},
    };
}

const TableDef* Schema::table(const QString& name) const
{
    for (const TableDef& t : _tables)
        if (t.name == name)
            return &t;
    return nullptr;
}

// Int is reported as "int8". The return after the switch is reached only for a value outside the
// enum.
QString Schema::typeName(ColumnType type)
{
    switch (type) {
    case ColumnType::Text: return QStringLiteral("text");
    case ColumnType::Bool: return QStringLiteral("bool");
    case ColumnType::Int: return QStringLiteral("int8");
    case ColumnType::Time: return QStringLiteral("timestamp");
    }
    return QStringLiteral("text");
}

QStringList Schema::createStatements() const
{
    QStringList out;
    for (const TableDef& t : _tables) {
        QStringList cols;
        for (const ColumnDef& c : t.columns) {
            // Names are double-quoted, so a column whose name is an SQL keyword still works.
            QString def = QStringLiteral("\"%1\" ").arg(c.name);
            switch (c.type) {
            case ColumnType::Text: def += QStringLiteral("TEXT"); break;
            // A flag is stored as INTEGER defaulting to 0, so a row written without it reads
            // false. Times are stored as TEXT in the fixed-width stored form, whose text order is
            // time order.
            case ColumnType::Bool: def += QStringLiteral("INTEGER DEFAULT 0"); break;
            case ColumnType::Int: def += QStringLiteral("INTEGER"); break;
            case ColumnType::Time: def += QStringLiteral("TEXT"); break;
            }
            // Any column named "id" becomes the primary key; every table here has one.
            if (c.name == QLatin1String("id"))
                def += QStringLiteral(" PRIMARY KEY NOT NULL");
            if (t.uniqueColumns.contains(c.name))
                def += QStringLiteral(" UNIQUE");
            cols << def;
        }
        // With IF NOT EXISTS, a table already in the database is left as it is, with its old
        // columns.
        out << QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (%2)").arg(t.name, cols.join(QStringLiteral(", ")));
    }
    // The lookups the client makes most: a room's pages and a user's rooms. A page (newest
    // first, nulls last, before a cursor) walks the first index back from the cursor; the
    // chat list's newest row (nulls first, as the hosted database sorts them) the second.
    out << QStringLiteral("CREATE INDEX IF NOT EXISTS messages_room_page ON messages(room_id, created_at)")
        << QStringLiteral("CREATE INDEX IF NOT EXISTS messages_room_created ON messages(room_id, (created_at IS NULL), "
                          "created_at)")
        << QStringLiteral("CREATE INDEX IF NOT EXISTS participants_profile ON room_participants(profile_id)")
        << QStringLiteral("CREATE INDEX IF NOT EXISTS participants_room ON room_participants(room_id)")
        << QStringLiteral("CREATE INDEX IF NOT EXISTS users_email ON users(email COLLATE NOCASE)");
    // Table statements come before index statements, because each index needs its table to exist.
    return out;
}

} // namespace nelvik::devserver
