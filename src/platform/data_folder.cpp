#include "platform/data_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zq {
namespace {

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
    std::error_code ec;
    fs::create_directories(folder, ec);  // a folder that cannot be made shows up as failed saves
    return WithSlash(folder);
}

}  // namespace zq
