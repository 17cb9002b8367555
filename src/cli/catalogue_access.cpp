#include "cli/catalogue_access.h"

#include <sys/stat.h>

#include "core/settings/settings_file.h"
#include "core/text/sections.h"
#include "ping/send_log.h"
#include "platform/data_folder.h"

namespace zq::cli {

DataFiles ReadDataFiles(const std::string& data_folder) {
    SettingsFile settings(data_folder + kSettingsFileName);
    // The spin boxes' designed values, which a window without a settings file shows.
    settings.RegisterProperty(kListSendDrawCountKey, 0);
    settings.RegisterProperty(kSingleSendDrawCountKey, 0);
    settings.Load();
    DataFiles files;
    files.catalogue_path = data_folder + CatalogueFileNameFor(settings, data_folder);
    files.single_send_draw_count = settings.Properties().Value(kSingleSendDrawCountKey).value_or(0);
    files.list_send_draw_count = settings.Properties().Value(kListSendDrawCountKey).value_or(0);
    return files;
}

void LoadCatalogueOrEmpty(const std::string& path, Catalogue& catalogue, bool& tree_ok) {
    tree_ok = true;
    LoadCatalogue(path, catalogue, &tree_ok);
}

bool AppendToFailureLog(const std::string& data_folder, const std::vector<std::string>& lines,
                        std::string& error) {
    const std::string path = data_folder + kFailureLogFileName;
    std::string text;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        text = LoadTextFile(path);
        // The window would start with an empty log and write it over the old one at its
        // close; here the old lines are kept and nothing is written.
        if (text == kFileLoadError) {
            error = "cannot read " + path;
            return false;
        }
    }
    for (const std::string& line : lines) text += line + "\r\n";
    // Line breaks inside a new line (a server message) end lines, as in the log editor.
    return SaveTextFile(path, text, &error);
}

}  // namespace zq::cli
