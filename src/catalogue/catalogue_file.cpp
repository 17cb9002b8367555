#include "catalogue/catalogue_file.h"

#include <sys/stat.h>

#include "core/text/mb_string.h"
#include "core/text/sections.h"
#include "platform/code_page.h"

namespace zq {
namespace {

// A path names an existing file when it is there and is not a folder.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

bool LoadCatalogue(const std::string& path, Catalogue& catalogue, bool* tree_ok) {
    if (!FileExists(path)) return false;
    TLightStrings buffer("=");
    buffer.LoadFromFile(path);
    const std::string text = buffer.GetText();
    catalogue.common_pings = ExtractSection(text, kCommonPingSection);
    catalogue.selected_pings = ExtractSection(text, kSelectedPingSection);
    catalogue.personal_pings.SetText(ExtractSection(text, kPersonalPingSection));
    catalogue.all_sites.SetText(ExtractSection(text, kBlogListSection));
    const bool loaded = LoadTreeFromText(catalogue.tree, ExtractSection(text, kTreeSection));
    if (tree_ok) *tree_ok = loaded;
    return true;
}

std::string CatalogueText(const Catalogue& catalogue) {
    return WrapSection(kTreeSection, SaveTreeToText(catalogue.tree)) +
           WrapSection(kCommonPingSection, catalogue.common_pings) +
           WrapSection(kSelectedPingSection, catalogue.selected_pings) +
           WrapSection(kPersonalPingSection, catalogue.personal_pings.GetText()) +
           WrapSection(kBlogListSection, catalogue.all_sites.GetText());
}

bool SaveCatalogue(const std::string& path, const Catalogue& catalogue, std::string* error) {
    return SaveTextFile(path, CatalogueText(catalogue), error);
}

std::string ExportSiteList(const std::string& path, const TLightStrings& all_sites) {
    static const std::string failed = Sjis("エクスポートに失敗しました");
    if (!SaveTextFile(path, WrapSection(kSiteListExportSection, all_sites.GetText()))) return failed;
    return {};
}

std::string ImportSiteList(const std::string& path, TLightStrings& all_sites) {
    static const std::string no_file = Sjis("ファイルが存在しません");
    static const std::string not_site_data = Sjis("サイトデータファイルではありません");
    static const std::string no_sites = Sjis("サイトデータが存在しません");
    if (!FileExists(path)) return no_file;
    // An unreadable file gives the load error sentinel, which has no marker either.
    const std::string text = LoadTextFile(path);
    if (MbPos(kSiteListExportSection, text) == 0) return not_site_data;
    const std::string content = TrimWide(TrimLineBreaks(ExtractSection(text, kSiteListExportSection)));
    // Lines of nothing but spaces trim down to bare line breaks: they hold no site
    // either, and must not empty the list.
    const std::string lines = TrimLineBreaks(content);
    if (lines.empty()) return no_sites;
    all_sites.SetText(lines);
    return {};
}

}  // namespace zq
