#pragma once

// The data folder's files as the commands use them: the catalogue named by the settings
// file, the draw counts the window keeps there, and the failure log.

#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"

namespace zq::cli {

struct DataFiles {
    std::string catalogue_path;
    int single_send_draw_count = 0;  // the window's count of the single-send tool bar
    int list_send_draw_count = 0;    // and of the list-send tool bar
};

DataFiles ReadDataFiles(const std::string& data_folder);

// Loads the catalogue (no file: an empty one). tree_ok as LoadCatalogue gives it; raises
// FileError when the file exists but cannot be read.
void LoadCatalogueOrEmpty(const std::string& path, Catalogue& catalogue, bool& tree_ok);

// Appends lines to the failure log as the window does: the file's lines as read, then each
// new line, every one followed by CR LF; written atomically. False with the reason in
// error, the file untouched, also when the old file cannot be read.
bool AppendToFailureLog(const std::string& data_folder, const std::vector<std::string>& lines,
                        std::string& error);

}  // namespace zq::cli
