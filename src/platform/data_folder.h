#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zq {

// The folder that holds the catalogue, the settings file and the failure log:
// 1. TAVIMORA_HOME when it is set (tests point it at a fresh temporary folder);
// 2. else the executable's folder when it already holds "Blogs.dat" or "tavimora.ini"
//    (a portable copy);
// 3. else $XDG_DATA_HOME/tavimora, by default ~/.local/share/tavimora.
// A build folder is never chosen on its own, so rebuilding loses no data. The folder is
// created when missing, for its owner alone (0700). The result ends with '/'. getenv is
// injectable for tests.
std::string ChooseDataFolder(const std::string& executable_dir,
                             const std::function<const char*(const char*)>& getenv = nullptr);

inline constexpr const char* kSettingsFileName = "tavimora.ini";
inline constexpr const char* kDefaultCatalogueFileName = "Blogs.dat";
// The failure log's file.
inline constexpr const char* kFailureLogFileName = "PingsFaultList.dat";

// Whether name (a plain file name) is one of the files the program keeps in the data
// folder besides the catalogue: the settings, the failure log, the folder's lock, the
// state database, its journals and its daily copy. A catalogue by such a name would be overwritten by
// that file, or overwrite it. Letter case is ignored, as a folder on a stick may do.
bool IsProgramFileName(std::string_view name);

}  // namespace zq
