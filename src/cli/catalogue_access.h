#pragma once

// The data folder's files as the commands use them: the catalogue named by the settings
// file, the draw counts the window keeps there, and the failure log.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"

namespace zq::cli {

struct DataFiles {
    std::string catalogue_path;
    int single_send_draw_count = 0;  // the window's count of the single-send tool bar
    int list_send_draw_count = 0;    // and of the list-send tool bar
    int pings_at_once = 8;           // the window's setting of pings under way at once
};

DataFiles ReadDataFiles(const std::string& data_folder);

// Loads the catalogue (no file: an empty one). tree_ok as LoadCatalogue gives it; raises
// FileError when the file exists but cannot be read.
void LoadCatalogueOrEmpty(const std::string& path, Catalogue& catalogue, bool& tree_ok);

// What a send needs of the catalogue: the two server lists, the personal lists and the
// sites. A file in the form the program writes (the usual case) is used straight from its
// text, so the first ping does not wait for the whole catalogue to be built; the whole
// catalogue is built while the pings go out, for the last-ping stamp.
class SendSource final {
public:
    // Raises FileError when the file exists but cannot be read.
    explicit SendSource(const std::string& path);
    ~SendSource();
    SendSource(const SendSource&) = delete;
    SendSource& operator=(const SendSource&) = delete;

    const std::string& CommonPings() const;
    const std::string& SelectedPings() const;
    // The personal list of url in its stored one-line form (url's letter case ignored).
    std::string PersonalPings(std::string_view url) const;
    // The first site whose Url is url, byte for byte, else the same site written another
    // way (SiteKey).
    std::optional<SiteRecord> FindSite(std::string_view url) const;

    // The whole catalogue, as LoadCatalogue gives it (an empty one without a file);
    // tree_ok as LoadCatalogue reports it. Raises FileError.
    Catalogue& Whole(bool& tree_ok);

private:
    void Unmap();

    std::string path_;
    // The file mapped into memory while the whole catalogue is not built. Mapped pages come
    // straight from the page cache, where a read would first copy 20 MB into fresh pages.
    // Every writer of the catalogue replaces the file by a rename, so the mapped file
    // never changes under us.
    int fd_ = -1;
    void* map_ = nullptr;
    size_t map_size_ = 0;
    std::string_view text_;
    std::string common_, selected_;
    LightStrings personal_{"\t"};
    std::unique_ptr<Catalogue> whole_;
    bool tree_ok_ = true;
};

// Appends lines to the failure log as the window does: the file's lines as read, then each
// new line, every one followed by CR LF; written atomically. False with the reason in
// error, the file untouched, also when the old file cannot be read.
bool AppendToFailureLog(const std::string& data_folder, const std::vector<std::string>& lines,
                        std::string& error);

}  // namespace zq::cli
