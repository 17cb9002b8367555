#pragma once

// A small wrapper of ours over SQLite's C API: a connection, its prepared statements and
// transactions as objects that free what they hold. Errors are thrown as StateError; the
// stores above catch them at their edge and report failure as a value.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace zq::state {

class StateError final : public std::runtime_error {
public:
    StateError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }  // the SQLite result code

private:
    int code_;
};

class Statement final {
public:
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQL. Text is bound as the bytes it holds (CP932 or
    // UTF-8 alike) and comes back byte for byte.
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
    Statement& Bind(int index, double value);
    Statement& BindNull(int index);
    template <typename T>
    Statement& Bind(int index, const std::optional<T>& value) {
        return value ? Bind(index, *value) : BindNull(index);
    }

    // True while a row is there to read; false when the statement has run to its end.
    bool Step();
    // Runs a statement that returns no rows, then resets it.
    void Run();
    // Clears the bindings and the cursor, so the statement can run again.
    void Reset();

    // Columns count from 0.
    bool IsNull(int column) const;
    std::int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;

    sqlite3_stmt* handle() const { return statement_; }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_;
};

class Database final {
public:
    enum class Mode {
        Create,    // read and write, the file made when missing
        Existing,  // read and write, the file must exist
        ReadOnly,  // only read; the file must exist
    };
    // Opens the database file at path; ":memory:" for one that lives in memory. A lock
    // held by another connection is waited for up to busy_timeout_ms, set before anything
    // is read (0: not at all).
    explicit Database(const std::string& path, Mode mode = Mode::Create, int busy_timeout_ms = 0);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one or more statements that take no parameters.
    void Exec(std::string_view sql);
    // A statement prepared once per connection and kept, reset for a new run. The reference
    // stays valid while the database lives; it must not be used by two callers at once.
    Statement& Cached(std::string_view sql);
    // A statement prepared for one use.
    Statement Prepare(std::string_view sql);

    // The value of a pragma or query that yields one integer.
    std::int64_t QueryInt(std::string_view sql);
    std::int64_t LastInsertRowId() const;
    int Changes() const;

    // Whether closing the last connection copies the write-ahead log into the file (the
    // default). Off, a file that must stay untouched is not written at the close.
    void SetCheckpointOnClose(bool on);

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

// Begins a transaction that rolls back unless Commit is called. A durable one is synced to
// the disk at its commit (synchronous=FULL) so that what it records survives a power cut;
// the others are synced at the next checkpoint, which is safe against a crash of the
// program but not of the machine.
class Transaction final {
public:
    enum class Kind { Normal, Durable };
    explicit Transaction(Database& db, Kind kind = Kind::Normal);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& db_;
    Kind kind_;
    bool open_ = true;
};

}  // namespace zq::state
