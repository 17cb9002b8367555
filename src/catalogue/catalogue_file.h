#pragma once

// The catalogue file: the category tree, the two ping server lists, the personal ping
// lists and the sites, as five tagged sections of one CP932 text file with CR LF line
// ends. Also the export file of the site list alone, and its import.

#include <string>
#include <string_view>

#include "catalogue/category_tree.h"
#include "core/text/light_strings.h"
#include "platform/data_folder.h"  // kDefaultCatalogueFileName

namespace zq {

// Section names, each framed by TAB characters.
inline constexpr std::string_view kTreeSection = "\tTree\t";
inline constexpr std::string_view kCommonPingSection = "\tCommonPing\t";
inline constexpr std::string_view kSelectedPingSection = "\tSelectedPing\t";
inline constexpr std::string_view kPersonalPingSection = "\tPersonalPing\t";
inline constexpr std::string_view kBlogListSection = "\tBlogList\t";
inline constexpr std::string_view kSiteListExportSection = "\tSendPingsSiteList\t";

struct Catalogue {
    CategoryTree tree = CategoryTree::Default();
    std::string common_pings;    // ping server URLs, one per line
    std::string selected_pings;  // ping server URLs to draw from, one per line
    // Site URL, TAB, the site's personal ping servers escaped into one line.
    LightStrings personal_pings{"\t"};
    // One site line (SiteRecord) per site.
    LightStrings all_sites{"\t"};
};

// Loads the file into catalogue; false, with nothing changed, when there is no such file.
// A missing or empty section empties the ping lists and the site lists but leaves the tree
// as it was. tree_ok (when given) is false when the tree text could not be read: the
// caller shows TreeLoadErrorMessage, and the tree keeps the nodes read before the fault.
// A file that exists but cannot be read raises FileError, with nothing changed.
bool LoadCatalogue(const std::string& path, Catalogue& catalogue, bool* tree_ok = nullptr);

// Replaces the file atomically. False when that fails: the old file is then whole, and
// error (when given) receives the reason, to be shown with the file name.
bool SaveCatalogue(const std::string& path, const Catalogue& catalogue, std::string* error = nullptr);

// Writes the site list alone to an export file. Empty on success, else the error box
// text "エクスポートに失敗しました".
std::string ExportSiteList(const std::string& path, const LightStrings& all_sites);

// Replaces all sites by those of an export file; nothing else changes. Empty on success,
// else the error box text: "ファイルが存在しません", "サイトデータファイルではありません"
// (no export marker, or an unreadable file) or "サイトデータが存在しません" (nothing
// between the markers). The site list is unchanged after an error.
std::string ImportSiteList(const std::string& path, LightStrings& all_sites);

}  // namespace zq
