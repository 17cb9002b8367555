#include "platform/data_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/data_folder_lock.h"

namespace zq {
namespace {

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

// Makes folder when missing, for its owner alone (0700): it holds members' personal
// ranking-ping addresses and the IndexNow keys. The folders above it are made as any
// folder is, and a folder that exists keeps the permissions its owner gave it.
void MakeOwnFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(folder, ec)) return;
    fs::path path(folder);
    if (!path.has_filename()) path = path.parent_path();
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    ::mkdir(path.c_str(), 0700);
}

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

std::string ChooseDataFolder(const std::string& executable_dir,
                             const std::function<const char*(const char*)>& getenv_fn) {
    namespace fs = std::filesystem;
    auto env = [&](const char* name) -> std::string {
        const char* v = getenv_fn ? getenv_fn(name) : std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    std::string folder = env("TAVIMORA_HOME");
    if (folder.empty() && !executable_dir.empty()) {
        std::error_code ec;
        const fs::path exe(executable_dir);
        if (fs::exists(exe / kDefaultCatalogueFileName, ec) || fs::exists(exe / kSettingsFileName, ec))
            folder = executable_dir;
    }
    if (folder.empty()) {
        std::string base = env("XDG_DATA_HOME");
        if (base.empty()) {
            const std::string home = env("HOME");
            base = (home.empty() ? std::string(".") : home) + "/.local/share";
        }
        folder = WithSlash(base) + "tavimora";
    }
    MakeOwnFolder(folder);  // a folder that cannot be made shows up as failed saves
    return WithSlash(folder);
}

bool IsProgramFileName(std::string_view name) {
    static constexpr std::string_view kOwnFiles[] = {
        kSettingsFileName, kFailureLogFileName, kDataFolderLockFileName, "tavimora.db",
        "tavimora.db-wal", "tavimora.db-shm",   "tavimora.db-journal",   "tavimora.db.bak",
    };
    return std::any_of(std::begin(kOwnFiles), std::end(kOwnFiles),
                       [name](std::string_view own) { return SameIgnoringAsciiCase(name, own); });
}

}  // namespace zq
