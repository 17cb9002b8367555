/*
 * Checks the order in which ChooseDataFolder picks the data folder. It takes TAVIMORA_HOME first.
 * Next comes the executable's folder, but only when a Blogs.dat already sits there. Then it tries
 * XDG_DATA_HOME and finally HOME/.local/share. The environment is a lookup function passed in, so
 * each row fakes its own variables. Every chosen folder must end with a slash and exist
 * afterwards.
 */
#include "platform/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace zq {
namespace {

namespace fs = std::filesystem;

TEST(DataFolder, ChoosesHomeThenPortableCopyThenXdg) {
    // The pid in the name keeps concurrent runs from sharing the root.
    const fs::path root = fs::temp_directory_path() / ("zq_data_folder_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "exe_plain");
    fs::create_directories(root / "exe_portable");
    std::ofstream(root / "exe_portable" / "Blogs.dat") << "x";

    struct Row {
        std::map<std::string, std::string> env;
        std::string exe_dir;
        std::string expected;
    };
    const std::string r = root.string();
    const Row rows[] = {
        {{{"TAVIMORA_HOME", r + "/home"}, {"HOME", r + "/h"}}, r + "/exe_portable", r + "/home/"},
        {{{"HOME", r + "/h"}}, r + "/exe_portable", r + "/exe_portable/"},
        {{{"HOME", r + "/h"}, {"XDG_DATA_HOME", r + "/xdg/"}}, r + "/exe_plain", r + "/xdg/tavimora/"},
        {{{"HOME", r + "/h"}}, r + "/exe_plain", r + "/h/.local/share/tavimora/"},
    };
    for (const auto& row : rows) {
        // A name missing from the row's map yields nullptr, as getenv does for an unset variable.
        const auto getenv = [&](const char* name) -> const char* {
            auto it = row.env.find(name);
            return it == row.env.end() ? nullptr : it->second.c_str();
        };
        const std::string folder = ChooseDataFolder(row.exe_dir, getenv);
        EXPECT_EQ(folder, row.expected);
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace zq
