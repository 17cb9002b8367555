/*
 * Wraps SQLite's C API in three cooperating classes. Database owns a connection and a cache of
 * prepared statements keyed by their SQL text. Statement binds parameters, steps through rows and
 * reads columns. Transaction brackets work between BEGIN IMMEDIATE and COMMIT, rolling back when
 * it is destroyed uncommitted. Every failing call goes through Check or Throw, which raise a
 * StateError carrying the SQLite code and a message prefixed with its context.
 */
#include "state/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace zq::state {
namespace {

// Without a connection handle, the message can come only from the result code.
[[noreturn]] void Throw(sqlite3* db, int code, std::string_view context) {
    std::string message(context);
    message += ": ";
    message += db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw StateError(code, message);
}

void Check(sqlite3* db, int code, std::string_view context) {
    if (code != SQLITE_OK) Throw(db, code, context);
}

}  // namespace

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

// The moved-from object keeps a null handle, and finalizing a null statement does nothing.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point into a temporary that
    // dies before Step.
    Check(db_,
          sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
          "bind");
    return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
    Check(db_, sqlite3_bind_int64(statement_, index, value), "bind");
    return *this;
}

Statement& Statement::Bind(int index, double value) {
    Check(db_, sqlite3_bind_double(statement_, index, value), "bind");
    return *this;
}

Statement& Statement::BindNull(int index) {
    Check(db_, sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

bool Statement::Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // The SQL text is copied before the reset and cut to 60 characters to name the statement in
    // the error; the reset leaves a cached statement ready for its next use.
    const std::string sql = sqlite3_sql(statement_) ? sqlite3_sql(statement_) : "";
    sqlite3_reset(statement_);
    Throw(db_, code, sql.substr(0, 60));
}

void Statement::Run() {
    while (Step()) {
    }
    // Reset also clears the bindings, so every parameter must be bound again before the next Run.
    Reset();
}

void Statement::Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double Statement::Real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string Statement::Text(int column) const {
    // A NULL column yields a null pointer and comes back as an empty string; only IsNull tells it
    // apart from ''. The byte count is read after the text, as SQLite requires.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

Database::Database(const std::string& path, Mode mode, int busy_timeout_ms) {
    // NOMUTEX drops SQLite's per-connection lock, so one Database must not be used by two threads
    // at once.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case Mode::Create:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case Mode::Existing:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case Mode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
    }
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    // SQLite can hand back a handle even when the open fails; it is closed here because the
    // destructor does not run after a throwing constructor.
    if (code != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StateError(code, "open " + path + ": " + message);
    }
    // With extended codes on, StateError::code may carry them, and callers mask it with 0xff to
    // get the primary code.
    sqlite3_extended_result_codes(db_, 1);
    if (busy_timeout_ms > 0) sqlite3_busy_timeout(db_, busy_timeout_ms);
}

void Database::SetCheckpointOnClose(bool on) {
    // SQLite's option means "no checkpoint on close", so the flag is inverted: on passes 0.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr);
}

Database::~Database() {
    cache_.clear();  // statements first: a connection with live statements cannot close
    sqlite3_close(db_);
}

void Database::Exec(std::string_view sql) {
    char* error = nullptr;
    // sqlite3_exec needs a NUL-terminated string, so the view is copied.
    const int code = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(code);
        sqlite3_free(error);
        throw StateError(code, std::string(sql.substr(0, 60)) + ": " + message);
    }
}

Statement Database::Prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    Check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr),
          sql.substr(0, 60));
    return Statement(db_, statement);
}

Statement& Database::Cached(std::string_view sql) {
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end())
        it = cache_.emplace(std::string(sql), std::make_unique<Statement>(Prepare(sql))).first;
    it->second->Reset();
    return *it->second;
}

std::int64_t Database::QueryInt(std::string_view sql) {
    Statement statement = Prepare(sql);
    // When there is no row, the result is 0.
    return statement.Step() ? statement.Int(0) : 0;
}

std::int64_t Database::LastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::Changes() const {
    return sqlite3_changes(db_);
}

Transaction::Transaction(Database& db, Kind kind) : db_(db), kind_(kind) {
    // The synchronous setting cannot change inside a transaction, so it is set before BEGIN.
    // IMMEDIATE takes the write lock at once, so a conflict surfaces here rather than at the first
    // write.
    if (kind_ == Kind::Durable) db_.Exec("PRAGMA synchronous=FULL");
    db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    try {
        // Only an uncommitted transaction is rolled back, and errors are swallowed because a
        // destructor must not throw.
        if (open_) db_.Exec("ROLLBACK");
        if (kind_ == Kind::Durable) db_.Exec("PRAGMA synchronous=NORMAL");
    } catch (const StateError&) {
        // A rollback that fails leaves SQLite to roll back itself when it next reads.
    }
}

void Transaction::Commit() {
    // If COMMIT throws, open_ stays true and the destructor rolls the transaction back.
    db_.Exec("COMMIT");
    open_ = false;
}

}  // namespace zq::state
