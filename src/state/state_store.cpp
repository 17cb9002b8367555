#include "state/state_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "state/migrations.h"
#include "state/state_backup.h"
#include "state/state_salvage.h"

namespace zq::state {
namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

int Primary(int code) {
    return code & 0xff;
}

bool IsBusy(int code) {
    return Primary(code) == SQLITE_BUSY || Primary(code) == SQLITE_LOCKED;
}

// What sets a database aside: SQLite's own word that the file is damaged.
bool IsDamage(int code) {
    return Primary(code) == SQLITE_CORRUPT || Primary(code) == SQLITE_NOTADB;
}

// The schema version in the file's header, read without SQLite so that a database of a
// newer program is not even opened; -1 when the file holds no database header. (A version
// still in the write-ahead log is caught after the open, before anything is written.)
std::int64_t HeaderVersion(const std::string& path) {
    unsigned char header[100] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
    if (n < static_cast<ssize_t>(sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) return -1;
    return static_cast<std::int64_t>((std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                                     (std::uint32_t{header[62]} << 8) | std::uint32_t{header[63]});
}

// Makes the empty file SQLite will fill, for its owner alone: SQLite gives its journals the
// mode of the database file. One that exists is left as it is.
void CreatePrivateFile(const std::string& path, mode_t mode = 0600) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) ::close(fd);
}

void Configure(Database& db) {
    // One program at a time writes the data folder, so WAL's readers beside a writer are
    // not what it is for: it keeps a commit cheap and a crash harmless.
    db.Exec("PRAGMA journal_mode=WAL");
    db.Exec("PRAGMA synchronous=NORMAL");
    db.Exec("PRAGMA foreign_keys=ON");
}

enum class Outcome { Opened, Locked, Newer, Damaged, Failed };

struct Attempt {
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<Database> db;
    std::string reason;
};

std::string NewerReason(std::int64_t version) {
    return "the database was written by a newer version of the program (schema " + std::to_string(version) +
           ", this program knows " + std::to_string(SchemaVersion()) + ")";
}

// One try at opening path: judged before anything is written, so that a file left alone or
// set aside stays as it was.
Attempt TryOpen(const std::string& path, const OpenOptions& options, std::int64_t now, OpenReport& r) {
    Attempt a;
    try {
        auto db = std::make_unique<Database>(
            path, options.read_only ? Database::Mode::ReadOnly : Database::Mode::Create,
            options.busy_timeout_ms);
        db->SetCheckpointOnClose(false);
        const std::int64_t version = db->QueryInt("PRAGMA user_version");
        if (version > SchemaVersion()) {
            a.outcome = Outcome::Newer;
            a.reason = NewerReason(version);
            return a;
        }
        if (options.read_only) {
            a.outcome = Outcome::Opened;
            a.db = std::move(db);
            return a;
        }
        {
            Statement check = db->Prepare("PRAGMA quick_check");
            if (!check.Step() || check.Text(0) != "ok") {
                a.outcome = Outcome::Damaged;
                a.reason = "the database is damaged (" + check.Text(0) + ")";
                return a;
            }
        }
        // Copied before the schema steps run: the copy is the state as this program found it.
        const std::string backup = path + kStateBackupSuffix;
        if (version > 0 && BackupDue(backup, now)) r.backed_up = BackUpDatabase(*db, backup);
        Configure(*db);
        Migrate(*db);
        db->SetCheckpointOnClose(true);
        a.outcome = Outcome::Opened;
        a.db = std::move(db);
    } catch (const StateError& error) {
        a.reason = error.what();
        a.outcome = IsBusy(error.code())     ? Outcome::Locked
                    : IsDamage(error.code()) ? Outcome::Damaged
                                             : Outcome::Failed;
    }
    return a;
}

std::string SetAsideName(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = path + ".damaged-" + stamp;
    for (int n = 2; Exists(name); ++n) name = path + ".damaged-" + stamp + "-" + std::to_string(n);
    return name;
}

// Moves the database and its write-ahead log aside; a log left behind would be replayed
// into the new file.
bool SetAside(const std::string& path, std::string& new_path) {
    new_path = SetAsideName(path);
    if (std::rename(path.c_str(), new_path.c_str()) != 0) return false;
    if (Exists(path + "-wal")) std::rename((path + "-wal").c_str(), (new_path + "-wal").c_str());
    std::error_code ignored;
    std::filesystem::remove(path + "-shm", ignored);
    return true;
}

std::unique_ptr<Database> OpenNew(const std::string& path, const OpenOptions& options) {
    auto db = std::make_unique<Database>(path, Database::Mode::Create, options.busy_timeout_ms);
    Configure(*db);
    Migrate(*db);
    return db;
}

}  // namespace

void Migrate(Database& db) {
    const auto& steps = Migrations();
    const std::int64_t version = db.QueryInt("PRAGMA user_version");
    if (version > static_cast<std::int64_t>(steps.size())) throw StateError(0, NewerReason(version));
    for (auto v = static_cast<size_t>(version); v < steps.size(); ++v) {
        Transaction transaction(db);
        db.Exec(steps[v].sql);
        if (steps[v].apply) steps[v].apply(db);
        db.Exec("PRAGMA user_version=" + std::to_string(v + 1));
        transaction.Commit();
    }
}

StateStore::StateStore(std::unique_ptr<Database> db, std::string path)
    : db_(std::move(db)), path_(std::move(path)) {}

StateStore::~StateStore() = default;

std::unique_ptr<StateStore> StateStore::Open(const std::string& data_folder, OpenReport* report,
                                             const OpenOptions& options) {
    OpenReport local;
    OpenReport& r = report ? *report : local;
    r = {};
    std::string folder = data_folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string path = folder + kStateFileName;
    const std::int64_t now = options.now ? options.now : static_cast<std::int64_t>(std::time(nullptr));
    const auto in_memory = [&r] {
        r.in_memory = true;
        return InMemory();
    };

    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0;
    if (!existed && options.read_only) return in_memory();
    if (const std::int64_t version = HeaderVersion(path); version > SchemaVersion()) {
        r.newer = true;
        r.reason = NewerReason(version);
        return in_memory();
    }
    if (!existed) CreatePrivateFile(path);

    // SQLite waits out a lock for the busy timeout; a few locks it answers at once (a log
    // being recovered), so those are tried again until the same time has passed.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.busy_timeout_ms);
    Attempt a;
    for (;;) {
        a = TryOpen(path, options, now, r);
        if (a.outcome != Outcome::Locked || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    r.reason = a.reason;
    switch (a.outcome) {
        case Outcome::Opened:
            return std::unique_ptr<StateStore>(new StateStore(std::move(a.db), path));
        case Outcome::Locked:
            r.locked = true;
            return in_memory();
        case Outcome::Newer:
            r.newer = true;
            return in_memory();
        case Outcome::Failed:
            if (!existed) r.reason = "the state database could not be made: " + r.reason;
            return in_memory();
        case Outcome::Damaged:
            break;
    }
    if (options.read_only) return in_memory();
    if (!SetAside(path, r.set_aside_as)) {
        r.set_aside_as.clear();
        r.reason += "; it could not be set aside";
        return in_memory();
    }
    r.set_aside = true;
    // The new file gets the mode its owner gave the old one.
    CreatePrivateFile(path, existed ? (old.st_mode & 07777) : 0600);
    try {
        auto db = OpenNew(path, options);
        r.not_carried = CarryReadableRows(*db, r.set_aside_as);
        return std::unique_ptr<StateStore>(new StateStore(std::move(db), path));
    } catch (const StateError& error) {
        r.reason += std::string("; a new database could not be made: ") + error.what();
    }
    return in_memory();
}

std::unique_ptr<StateStore> StateStore::InMemory() {
    auto db = std::make_unique<Database>(":memory:");
    db->Exec("PRAGMA foreign_keys=ON");
    Migrate(*db);
    return std::unique_ptr<StateStore>(new StateStore(std::move(db), ":memory:"));
}

}  // namespace zq::state
