#include "cli/catalogue_access.h"

#include <sys/stat.h>

#include "core/settings/settings_file.h"
#include "core/text/mb_string.h"
#include "core/text/sections.h"
#include "ping/send_log.h"
#include "platform/atomic_file.h"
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

SendSource::SendSource(const std::string& path) : path_(path) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    std::string error;
    if (exists && !ReadWholeFile(path, text_, &error)) throw FileError(error);
    // Any other text is first brought to that form by the catalogue's own reader.
    if (!exists || !IsCrLfText(text_)) {
        text_.clear();
        bool tree_ok = true;
        Whole(tree_ok);
        return;
    }
    common_ = SectionContent(text_, kCommonPingSection);
    selected_ = SectionContent(text_, kSelectedPingSection);
    personal_.SetText(SectionContent(text_, kPersonalPingSection));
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
        const int i = IndexOfSiteUrl(whole_->all_sites, url);
        if (i < 0) return std::nullopt;
        return ParseSiteLine(whole_->all_sites.GetView(i));
    }
    // The lines the site list would hold; only those holding url are taken apart.
    std::string_view sites = SectionContent(text_, kBlogListSection);
    while (!sites.empty()) {
        const std::string_view line = NextLine(sites);
        if (line.find(url) == std::string_view::npos) continue;
        SiteRecord site = ParseSiteLine(line);
        if (site.Url == url) return site;
    }
    return std::nullopt;
}

Catalogue& SendSource::Whole(bool& tree_ok) {
    if (!whole_) {
        text_ = std::string();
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
