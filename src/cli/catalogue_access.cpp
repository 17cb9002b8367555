#include "cli/catalogue_access.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_args.h"
#include "core/settings/settings_file.h"
#include "core/text/mb_string.h"
#include "core/text/sections.h"
#include "core/text/site_key.h"
#include "ping/ping_sender.h"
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
    if (const auto at_once = ParseCount(TrimWide(settings.ReadString(kPingsAtOnceSetting)), kMaxPingsAtOnce);
        at_once && *at_once >= 1)
        files.pings_at_once = *at_once;
    return files;
}

void LoadCatalogueOrEmpty(const std::string& path, Catalogue& catalogue, bool& tree_ok) {
    tree_ok = true;
    LoadCatalogue(path, catalogue, &tree_ok);
}

SendSource::SendSource(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // No catalogue (or something odd in its place): the catalogue's own reader decides.
        Unmap();
        bool tree_ok = true;
        Whole(tree_ok);
        return;
    }
    map_size_ = static_cast<size_t>(st.st_size);
    if (map_size_ > 0) {
        map_ = ::mmap(nullptr, map_size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (map_ == MAP_FAILED) {
            map_ = nullptr;
            const std::string reason = std::strerror(errno);
            Unmap();
            throw FileError(path + ": " + reason);
        }
        text_ = std::string_view(static_cast<const char*>(map_), map_size_);
    }
    // Any other text is first brought to that form by the catalogue's own reader.
    if (!IsCrLfText(text_)) {
        bool tree_ok = true;
        Whole(tree_ok);
        return;
    }
    common_ = SectionContent(text_, kCommonPingSection);
    selected_ = SectionContent(text_, kSelectedPingSection);
    personal_.SetText(SectionContent(text_, kPersonalPingSection));
}

SendSource::~SendSource() {
    Unmap();
}

void SendSource::Unmap() {
    text_ = {};
    if (map_) ::munmap(map_, map_size_);
    map_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

const std::string& SendSource::CommonPings() const {
    return whole_ ? whole_->common_pings : common_;
}

const std::string& SendSource::SelectedPings() const {
    return whole_ ? whole_->selected_pings : selected_;
}

std::string SendSource::PersonalPings(std::string_view url) const {
    return (whole_ ? whole_->personal_pings : personal_).GetValue(url);
}

std::optional<SiteRecord> SendSource::FindSite(std::string_view url) const {
    if (whole_) {
        const int i = IndexOfSite(whole_->all_sites, url);
        if (i < 0) return std::nullopt;
        return ParseSiteLine(whole_->all_sites.GetView(i));
    }
    // The lines the site list would hold; only those holding url are taken apart.
    const std::string_view all = SectionContent(text_, kBlogListSection);
    std::string_view sites = all;
    while (!sites.empty()) {
        const std::string_view line = NextLine(sites);
        if (line.find(url) == std::string_view::npos) continue;
        SiteRecord site = ParseSiteLine(line);
        if (site.Url == url) return site;
    }
    // Then the same site written another way ("http://Host/", "http://host:80").
    const std::string key = SiteKey(url);
    sites = all;
    while (!sites.empty()) {
        SiteRecord site = ParseSiteLine(NextLine(sites));
        if (!site.Url.empty() && SiteKey(site.Url) == key) return site;
    }
    return std::nullopt;
}

Catalogue& SendSource::Whole(bool& tree_ok) {
    if (!whole_) {
        Unmap();
        whole_ = std::make_unique<Catalogue>();
        LoadCatalogue(path_, *whole_, &tree_ok_);
    }
    tree_ok = tree_ok_;
    return *whole_;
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
