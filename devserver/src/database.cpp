/*
 * Wraps one SQLite connection for the dev server. The constructor limits the file to its owner,
 * registers the nv_like and nv_ilike SQL functions, turns on WAL and full sync, and creates every
 * table. Afterwards, query and queryJson run statements that prepare caches by SQL text, with
 * parameters bound from QVariants. The toStored, textToStored and toJson methods convert between
 * JSON request values and stored column values. begin, commit and rollback share one depth
 * counter, so they must be called in matching pairs. fail turns SQLite errors into ApiError
 * answers, while exec throws Error for setup statements.
 */
#include "database.h"

#include "api_error.h"
#include "devserver_logging.h"
#include "time_text.h"

#include "nelvik/core/errors.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nelvik::devserver {

namespace {

// LIKE as the hosted database has it: "%" any run, "_" one character, backslash escapes.
// Case folding is Unicode-wide for ILIKE (SQLite's own LIKE folds ASCII only).
// Greedy with one resume point: a later "%" makes earlier choices final, so the work is at
// most pattern times text, whatever the pattern (nested backtracking would be exponential).
bool likeMatch(const QString& patternText, const QString& textIn, bool fold)
{
    // The pattern is compiled first: Any is "%", One is "_", and Literal is any other character,
    // escaped or not.
    struct Token {
        enum Kind { Any, One, Literal } kind;
        QChar c;
    };
    QList<Token> pattern;
    pattern.reserve(patternText.size());
    for (qsizetype i = 0; i < patternText.size(); ++i) {
        QChar c = patternText.at(i);
        if (c == QLatin1Char('%')) {
            // A run of "%" becomes one Any token, since "%%" matches just what "%" does.
            if (pattern.isEmpty() || pattern.last().kind != Token::Any)
                pattern.append(Token{Token::Any, {}});
            continue;
        }
        if (c == QLatin1Char('_')) {
            pattern.append(Token{Token::One, {}});
            continue;
        }
        // A backslash makes the next character literal, so "\%" matches a percent sign; a
        // backslash at the very end stays a literal backslash.
        if (c == QLatin1Char('\\') && i + 1 < patternText.size())
            c = patternText.at(++i);
        // Literals are folded now, so the match loop only has to compare with plain equality.
        pattern.append(Token{Token::Literal, fold ? c.toCaseFolded() : c});
    }
    // Folded a character at a time, as the pattern is, so both keep their lengths.
    QString text = textIn;
    if (fold)
        for (QChar& c : text)
            c = c.toCaseFolded();
    // p walks the tokens and t walks the text. resumeP is the token after the last Any, or -1
    // before any Any is seen. resumeT is where that Any's run currently ends.
    qsizetype p = 0, t = 0;
    qsizetype resumeP = -1, resumeT = 0;
    while (t < text.size()) {
        // Reaching an Any records a resume point, with the Any first taking an empty run.
        if (p < pattern.size() && pattern.at(p).kind == Token::Any) {
            resumeP = ++p;
            resumeT = t;
            continue;
        }
        // One takes any single character; a Literal must be equal.
        if (p < pattern.size()
            && (pattern.at(p).kind == Token::One || pattern.at(p).c == text.at(t))) {
            ++p;
            ++t;
            continue;
        }
        // A mismatch with no "%" before it means no other choice can succeed.
        if (resumeP < 0)
            return false;
        // Let the last "%" take one more character and try again from there.
        p = resumeP;
        // For "a%b" against "axb": "a" matches, then Any sets resumeP=2 and resumeT=1. "b" fails
        // against "x", so the loop resumes at p=2, t=2. "b" then matches and p ends at 3, the
        // token count, so the result is true.
        t = ++resumeT;
    }
    // Once the text is used up, trailing "%" tokens match an empty run; any other token left means
    // the text is too short, so "ab" does not match "a".
    while (p < pattern.size() && pattern.at(p).kind == Token::Any)
        ++p;
    return p == pattern.size();
}

// The SQL call order is nv_like(value, pattern). A NULL in either argument gives NULL, as SQL's
// LIKE does.
void likeFunction(sqlite3_context* ctx, int, sqlite3_value** argv, bool fold)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    const QString pattern = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])));
    sqlite3_result_int(ctx, likeMatch(pattern, value, fold) ? 1 : 0);
}

// The database holds password hashes, keys and sessions: only its owner reads it. SQLite gives
// its journal and WAL files the database file's mode.
void restrictToOwner(const QString& path)
{
    // O_CREAT with 0600 means a new file never exists with wider permissions. The mode only
    // applies to new files, so fchmod tightens an existing one too.
    const QByteArray file = path.toUtf8();
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // Side files left by an earlier run are tightened as well; chmod on a missing one just fails,
    // and its result is ignored.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        ::chmod((file + suffix).constData(), 0600);
}

} // namespace

Database::Database(const QString& path)
{
    // ":memory:" and an empty path have no file of their own to restrict.
    if (path != QLatin1String(":memory:") && !path.isEmpty())
        restrictToOwner(path);
    // The message is read before the handle is closed, because a failed open can still leave a
    // handle that carries the error.
    if (sqlite3_open_v2(path.toUtf8().constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        const QString msg = _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QStringLiteral("out of memory");
        sqlite3_close(_db);
        _db = nullptr;
        throw Error(QStringLiteral("cannot open database %1: %2").arg(path, msg));
    }
    // A writer that finds the database locked retries for up to 5 s instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(_db, 5000);
    // Both functions take exactly two arguments. They are marked deterministic because the result
    // depends only on those arguments.
    sqlite3_create_function(_db, "nv_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            [](sqlite3_context* c, int n, sqlite3_value** v) { likeFunction(c, n, v, false); },
                            nullptr, nullptr);
    sqlite3_create_function(_db, "nv_ilike", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            [](sqlite3_context* c, int n, sqlite3_value** v) { likeFunction(c, n, v, true); },
                            nullptr, nullptr);
    // WAL lets readers run beside a writer, and it is why the -wal and -shm files exist.
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // An acknowledged write must survive a power loss, not only a crash of the process.
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // meta holds the key and value pairs read by meta and written by setMeta.
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)"));
    // Every statement uses IF NOT EXISTS, so reopening an existing file keeps its data.
    for (const QString& sql : Schema::instance().createStatements())
        exec(sql);
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS auth_users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE "
                        "COLLATE NOCASE, password TEXT NOT NULL, metadata TEXT, created_at TEXT NOT NULL)"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS auth_sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                        "created_at TEXT NOT NULL)"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS auth_refresh_tokens (token TEXT PRIMARY KEY, session_id TEXT "
                        "NOT NULL, revoked INTEGER NOT NULL DEFAULT 0)"));
    // Objects are keyed by bucket and name, so a second insert with the same pair reaches fail as
    // a primary key error and becomes a 409.
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS storage_objects (id TEXT NOT NULL, bucket TEXT NOT NULL, "
                        "name TEXT NOT NULL, content_type TEXT, cache_control TEXT, data BLOB NOT NULL, owner TEXT, "
                        "created_at TEXT NOT NULL, PRIMARY KEY (bucket, name))"));
}

Database::~Database()
{
    // Cached statements are finalized before closing, because sqlite3_close refuses to close a
    // connection that still has unfinalized statements.
    for (sqlite3_stmt* s : std::as_const(_cache))
        sqlite3_finalize(s);
    sqlite3_close(_db);
}

// fail always throws, so prepare and query never go on past it.
void Database::fail(const QString& what)
{
    const int code = sqlite3_extended_errcode(_db);
    const QString msg = QString::fromUtf8(sqlite3_errmsg(_db));
    // For "UNIQUE constraint failed: users.tag", col becomes "users.tag". The answer is 409 with
    // code 23505, the message names constraint "users_tag_key", and the detail reads "Key (tag)
    // already exists.".
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
        // "UNIQUE constraint failed: users.tag"
        const QString col = msg.section(QLatin1Char(':'), 1).trimmed();
        throw ApiError::rest(409, QStringLiteral("23505"),
                             QStringLiteral("duplicate key value violates unique constraint \"%1_key\"")
                                 .arg(QString(col).replace(QLatin1Char('.'), QLatin1Char('_'))),
                             QStringLiteral("Key (%1) already exists.").arg(col.section(QLatin1Char('.'), 1)));
    }
    // The low byte holds the primary result code, so NOT NULL, CHECK and foreign key failures all
    // become 400 with 23502 and SQLite's text.
    if ((code & 0xff) == SQLITE_CONSTRAINT)
        throw ApiError::rest(400, QStringLiteral("23502"), msg);
    // SQLite's own text names tables and limits: it goes to the log, the caller gets a plain answer.
    qCWarning(lcDevServer).noquote() << "database error in" << what << ':' << msg;
    throw ApiError::rest(500, QStringLiteral("XX000"), QStringLiteral("internal database error"));
}

// Unlike fail, exec throws Error, and the message holds only the first 60 characters of the SQL.
void Database::exec(const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : "");
        sqlite3_free(err);
        throw Error(QStringLiteral("SQL failed (%1): %2").arg(sql.left(60), msg));
    }
}

// Statements are cached by their exact SQL text. A cached one is reset and its bindings cleared,
// so values left from its last use cannot fill parameters that this call leaves unbound.
sqlite3_stmt* Database::prepare(const QString& sql)
{
    if (sqlite3_stmt* cached = _cache.value(sql)) {
        sqlite3_reset(cached);
        sqlite3_clear_bindings(cached);
        return cached;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("prepare"));
    // Once the cache holds more than 500 statements, all of them are finalized at once. A
    // statement returned by prepare must therefore not be kept across a later prepare.
    if (_cache.size() > 500) {
        for (sqlite3_stmt* s : std::as_const(_cache))
            sqlite3_finalize(s);
        _cache.clear();
    }
    _cache.insert(sql, stmt);
    return stmt;
}

// Values go to ?1, ?2 and so on in list order. Bool becomes 0 or 1, Int and LongLong become int64,
// QByteArray becomes a blob, and any other type becomes text through toString. SQLITE_TRANSIENT
// makes SQLite copy the bytes, since the local arrays die at the end of each branch.
void Database::bind(sqlite3_stmt* stmt, const QVariantList& params)
{
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        const int index = i + 1;
        if (v.isNull()) {
            sqlite3_bind_null(stmt, index);
        } else if (v.typeId() == QMetaType::Bool) {
            sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0);
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(stmt, index, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(stmt, index, v.toDouble());
        } else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = v.toByteArray();
            sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        } else {
            const QByteArray text = v.toString().toUtf8();
            sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                SQLITE_UTF8);
        }
    }
}

QList<QVariantList> Database::query(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* stmt = prepare(sql);
    bind(stmt, params);
    QList<QVariantList> rows;
    const int n = sqlite3_column_count(stmt);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        // The statement is reset before fail throws, so the cached statement can still be used
        // next time.
        if (rc != SQLITE_ROW) {
            sqlite3_reset(stmt);
            fail(QStringLiteral("query"));
        }
        QVariantList row;
        row.reserve(n);
        for (int c = 0; c < n; ++c) {
            // Each cell is converted by its own storage class rather than by the column's declared
            // type. Text is read with its byte count, so embedded NUL bytes are kept.
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_NULL: row << QVariant(); break;
            case SQLITE_INTEGER: row << QVariant(qlonglong(sqlite3_column_int64(stmt, c))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(stmt, c)); break;
            case SQLITE_BLOB:
                row << QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                           sqlite3_column_bytes(stmt, c)));
                break;
            default:
                row << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                  sqlite3_column_bytes(stmt, c)));
            }
        }
        rows << row;
    }
    // The rows are already copied out, and the reset makes the cached statement ready to run
    // again.
    sqlite3_reset(stmt);
    return rows;
}

// keys.at(i) names result column i. Pairs stop at the shorter of columns and row, so keys needs at
// least as many entries as columns.
QJsonArray Database::queryJson(const QString& sql, const QVariantList& params,
                               const QList<const ColumnDef*>& columns, const QStringList& keys)
{
    QJsonArray out;
    for (const QVariantList& row : query(sql, params)) {
        QJsonObject obj;
        for (int i = 0; i < columns.size() && i < row.size(); ++i)
            obj.insert(keys.at(i), toJson(*columns.at(i), row.at(i)));
        out.append(obj);
    }
    return out;
}

// The count covers only the most recent INSERT, UPDATE or DELETE on this connection.
int Database::changes() const { return sqlite3_changes(_db); }

QString Database::meta(const QString& key) const
{
    // The cast is needed because query updates the statement cache.
    auto* self = const_cast<Database*>(this);
    const auto rows = self->query(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
    return rows.isEmpty() ? QString() : rows.first().value(0).toString();
}

void Database::setMeta(const QString& key, const QString& value)
{
    // The upsert replaces the value of an existing key instead of failing on the primary key.
    query(QStringLiteral("INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = "
                         "excluded.value"),
          {key, value});
}

// A transaction inside another one is a savepoint, so a caller can wrap several writes that
// each open their own transaction (the demo seeding) and have all or none of them.
void Database::begin()
{
    // Three nested begins send BEGIN IMMEDIATE, SAVEPOINT nv_1 and SAVEPOINT nv_2, leaving _depth
    // at 3. IMMEDIATE takes the write lock at the start, so a later write in the same transaction
    // cannot hit a busy error partway through.
    if (_depth == 0)
        query(QStringLiteral("BEGIN IMMEDIATE"));
    else
        query(QStringLiteral("SAVEPOINT nv_%1").arg(_depth));
    ++_depth;
}

void Database::commit()
{
    // At depth 3, commit releases nv_2 and drops the depth to 2; at depth 1 or 0 it commits
    // everything.
    if (_depth <= 1) {
        query(QStringLiteral("COMMIT"));
        _depth = 0;
        return;
    }
    query(QStringLiteral("RELEASE nv_%1").arg(_depth - 1));
    --_depth;
}

void Database::rollback()
{
    if (_depth <= 1) {
        // When SQLite has already ended the transaction itself, autocommit is back on and a
        // ROLLBACK would fail, so it is skipped.
        if (!sqlite3_get_autocommit(_db))
            exec(QStringLiteral("ROLLBACK"));
        _depth = 0;
        return;
    }
    const QString name = QStringLiteral("nv_%1").arg(_depth - 1);
    // ROLLBACK TO undoes the work but leaves the savepoint open, and RELEASE then closes it so
    // that names keep lining up with the depth.
    exec(QStringLiteral("ROLLBACK TO ") + name);
    exec(QStringLiteral("RELEASE ") + name);
    --_depth;
}

// The blob is opened read-only (flag 0); on failure an empty pointer is returned.
std::shared_ptr<sqlite3_blob> Database::openBlob(const QString& table, const QString& column, qint64 rowId)
{
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(_db, "main", table.toUtf8().constData(), column.toUtf8().constData(), rowId, 0, &blob)
        != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return {};
    }
    // One handle for the whole value: it keeps its place in the page chain, so reading piece
    // after piece stays linear in the value's size.
    return std::shared_ptr<sqlite3_blob>(blob, sqlite3_blob_close);
}

// A negative offset, a length of zero or less, or an offset at or past the end gives an empty
// array. For a 10-byte value, offset 8 with length 5 reads 2 bytes.
QByteArray Database::readBlob(sqlite3_blob* blob, qint64 offset, int length)
{
    const qint64 size = blob ? sqlite3_blob_bytes(blob) : 0;
    if (offset < 0 || length <= 0 || offset >= size)
        return {};
    QByteArray out(int(qMin<qint64>(length, size - offset)), Qt::Uninitialized);
    if (sqlite3_blob_read(blob, out.data(), int(out.size()), int(offset)) != SQLITE_OK)
        return {};
    return out;
}

// JSON null or undefined is stored as NULL for every column type.
QVariant Database::toStored(const ColumnDef& column, const QJsonValue& value, const QString& table)
{
    if (value.isNull() || value.isUndefined())
        return QVariant();
    auto bad = [&](const QString& type) {
        // A value that is not a string is shown as a one-element JSON array, so 1.5 appears as
        // "[1.5]".
        return ApiError::rest(400, QStringLiteral("22P02"),
                              QStringLiteral("invalid input syntax for type %1: \"%2\"")
                                  .arg(type, value.isString() ? value.toString()
                                                              : QString::fromUtf8(QJsonDocument(
                                                                    QJsonArray{value}).toJson(QJsonDocument::Compact))),
                              QStringLiteral("column %1.%2").arg(table, column.name));
    };
    switch (column.type) {
    case ColumnType::Bool:
        if (value.isBool())
            return value.toBool();
        if (value.isString())
            return textToStored(column, value.toString());
        throw bad(QStringLiteral("boolean"));
    case ColumnType::Int:
        // JSON numbers arrive as doubles. 3.0 is stored as 3, but 2.5 truncates to 2, and since
        // 2.0 differs from 2.5 it is rejected.
        if (value.isDouble()) {
            const double d = value.toDouble();
            if (d != double(qint64(d)))
                throw bad(QStringLiteral("bigint"));
            return qlonglong(d);
        }
        // A numeric string such as "42" is parsed by textToStored.
        if (value.isString())
            return textToStored(column, value.toString());
        throw bad(QStringLiteral("bigint"));
    case ColumnType::Time:
        if (value.isString())
            return textToStored(column, value.toString());
        throw bad(QStringLiteral("timestamp"));
    case ColumnType::Text:
        if (value.isString())
            return value.toString();
        // Numbers and booleans go in as their QVariant text, so true is stored as "true".
        if (value.isDouble() || value.isBool())
            return value.toVariant().toString();
        // Objects and arrays are kept as their JSON text, as a text column would cast them.
        return QString::fromUtf8(value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return QVariant();
}

QVariant Database::textToStored(const ColumnDef& column, const QString& text)
{
    auto bad = [&](const QString& type) {
        return ApiError::rest(400, QStringLiteral("22P02"),
                              QStringLiteral("invalid input syntax for type %1: \"%2\"").arg(type, text));
    };
    switch (column.type) {
    case ColumnType::Bool: {
        // The text is trimmed and lowercased first, so " TRUE " gives true, while "yes" is
        // rejected.
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("t") || t == QLatin1String("1"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("f") || t == QLatin1String("0"))
            return false;
        throw bad(QStringLiteral("boolean"));
    }
    case ColumnType::Int: {
        bool ok = false;
        // Trailing characters or a value outside the range of qlonglong leave ok false.
        const qlonglong n = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw bad(QStringLiteral("bigint"));
        return n;
    }
    case ColumnType::Time: {
        // An empty optional means the text is not a timestamp; otherwise the normalized text is
        // what gets stored.
        const auto t = TimeText::normalize(text);
        if (!t)
            throw bad(QStringLiteral("timestamp"));
        return *t;
    }
    case ColumnType::Text:
        return text;
    }
    return text;
}

QJsonValue Database::toJson(const ColumnDef& column, const QVariant& stored)
{
    if (stored.isNull())
        return QJsonValue::Null;
    switch (column.type) {
    // Booleans are stored as integers, and any value other than 0 reads back as true.
    case ColumnType::Bool: return stored.toLongLong() != 0;
    case ColumnType::Int: return stored.toLongLong();
    case ColumnType::Time: return TimeText::present(stored.toString());
    case ColumnType::Text: return stored.toString();
    }
    return QJsonValue::Null;
}

} // namespace nelvik::devserver
