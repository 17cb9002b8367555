#include "state/state_store.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "state/migrations.h"

namespace zq::state {
namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void Configure(Database& db) {
    db.Exec("PRAGMA busy_timeout=5000");
    // One program at a time writes the data folder, so WAL's readers beside a writer are
    // not what it is for: it keeps a commit cheap and a crash harmless.
    db.Exec("PRAGMA journal_mode=WAL");
    db.Exec("PRAGMA synchronous=NORMAL");
    db.Exec("PRAGMA foreign_keys=ON");
}

// Opens path, checks it can be read and is not from a newer program, and migrates it.
std::unique_ptr<Database> OpenChecked(const std::string& path) {
    auto db = std::make_unique<Database>(path);
    // Judged before anything is written, so a file that is set aside stays as it was.
    {
        Statement check = db->Prepare("PRAGMA quick_check");
        if (!check.Step() || check.Text(0) != "ok") throw StateError(11, "the database is damaged");
    }
    if (db->QueryInt("PRAGMA user_version") > SchemaVersion())
        throw StateError(0, "the database was written by a newer version of the program");
    Configure(*db);
    Migrate(*db);
    return db;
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

}  // namespace

void Migrate(Database& db) {
    const auto& steps = Migrations();
    const std::int64_t version = db.QueryInt("PRAGMA user_version");
    if (version > static_cast<std::int64_t>(steps.size()))
        throw StateError(0, "the database was written by a newer version of the program (schema " +
                                std::to_string(version) + ")");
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

std::unique_ptr<StateStore> StateStore::Open(const std::string& data_folder, OpenReport* report) {
    OpenReport local;
    OpenReport& r = report ? *report : local;
    r = {};
    std::string folder = data_folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string path = folder + kStateFileName;
    const bool existed = Exists(path);
    try {
        return std::unique_ptr<StateStore>(new StateStore(OpenChecked(path), path));
    } catch (const StateError& error) {
        r.reason = error.what();
    }
    if (!existed) {
        r.reason = "the state database could not be made: " + r.reason;
    } else if (SetAside(path, r.set_aside_as)) {
        r.set_aside = true;
        try {
            return std::unique_ptr<StateStore>(new StateStore(OpenChecked(path), path));
        } catch (const StateError& error) {
            r.reason += std::string("; a new database could not be made: ") + error.what();
        }
    } else {
        r.set_aside_as.clear();
        r.reason += "; it could not be set aside";
    }
    r.in_memory = true;
    return InMemory();
}

std::unique_ptr<StateStore> StateStore::InMemory() {
    auto db = std::make_unique<Database>(":memory:");
    db->Exec("PRAGMA foreign_keys=ON");
    Migrate(*db);
    return std::unique_ptr<StateStore>(new StateStore(std::move(db), ":memory:"));
}

}  // namespace zq::state
