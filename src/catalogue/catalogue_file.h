#pragma once

// The catalogue file: the category tree, the two ping server lists, the personal ping
// lists and the sites, as five tagged sections of one CP932 text file with CR LF line
// ends. Also the export file of the site list alone, and its import.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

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

// What a load found. A file the program wrote holds all five sections, each closed, and
// a tree that reads; anything less is damage, and the file is kept aside
// (KeepDamagedCopy) before the first save replaces it.
struct CatalogueLoadReport {
    bool found = false;  // false: there is no such file, and nothing changed
    // Why the file could not be read (a folder, no access): nothing changed.
    std::string error;
    bool not_a_catalogue = false;                // none of the section markers, or no byte at all
    std::vector<std::string> missing_sections;   // section words, such as "BlogList"
    std::vector<std::string> unclosed_sections;  // end marker missing or before the start
    bool tree_unreadable = false;                // the caller also shows TreeLoadErrorMessage

    bool Damaged() const {
        return not_a_catalogue || !missing_sections.empty() || !unclosed_sections.empty() || tree_unreadable;
    }
};

// Loads the file into catalogue, loading what can be found in a damaged file. A missing
// or empty section empties the ping lists and the site lists but leaves the tree as it
// was; an unreadable tree keeps the nodes read before the fault. Ctrl-Z bytes, which
// older versions could write into a field, are dropped rather than taken as the end.
CatalogueLoadReport LoadCatalogueReporting(const std::string& path, Catalogue& catalogue);

// The same load, with the results as before: false, with nothing changed, when there is
// no such file; tree_ok (when given) false when the tree text could not be read; a file
// that exists but cannot be read (a folder too) raises FileError, with nothing changed.
bool LoadCatalogue(const std::string& path, Catalogue& catalogue, bool* tree_ok = nullptr);

// Copies the file as it is to path ".damaged-YYYYMMDD-HHMMSS" (now in local time; "-2",
// "-3" ... follow when that name is taken). The copy's path, or empty on failure with
// error (when given) receiving the reason.
std::string KeepDamagedCopy(const std::string& path, std::time_t now, std::string* error = nullptr);

// The message shown once at start for a damaged file, in CP932: what was damaged, and
// where the copy is (copy_path_text, in CP932) or why no copy could be made.
std::string CatalogueDamageMessage(const CatalogueLoadReport& report, const std::string& copy_path_text,
                                   const std::string& copy_error);

// What a catalogue held when its file was last found to hold exactly what a save writes,
// and which file that was. A later save of the same catalogue with nothing changed since,
// to a file nobody has replaced or written since, has nothing to do and need not compare
// the file's bytes. Kept by the one who saves the catalogue again and again (the window).
struct CatalogueSaveMemo {
    bool valid = false;
    std::string path;
    // The small parts as they were written; the two long lists by their change stamps.
    std::string tree, common, selected;
    LightStrings::Stamp personal_pings, all_sites;
    // The file's identity and last change, as stat gives them.
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
};

// Replaces the file atomically. A file that holds these bytes already is not written;
// otherwise a whole previous file is kept as path ".bak" first. False when the save
// fails: the old file is then whole, and error (when given) receives the reason, to be
// shown with the file name. NUL and Ctrl-Z bytes, which end a text for the readers, are
// left out, and so is a lone lead byte at the end of a ping list, which would take the
// first byte of the end marker for its second half; a ping list's line breaks are
// written as CR LF, with none at its ends, so that it loads back as it was written.
bool SaveCatalogue(const std::string& path, const Catalogue& catalogue, std::string* error = nullptr,
                   CatalogueSaveMemo* memo = nullptr);

// True when the file holds exactly the bytes SaveCatalogue would write for catalogue;
// the memo (when given) then remembers it, so that the next unchanged save is free.
// Reads the file but never writes it.
bool CatalogueFileMatches(const std::string& path, const Catalogue& catalogue,
                          CatalogueSaveMemo* memo = nullptr);

inline constexpr std::string_view kBackupSuffix = ".bak";

// Writes the site list alone to an export file. Empty on success, else the error box
// text "エクスポートに失敗しました".
std::string ExportSiteList(const std::string& path, const LightStrings& all_sites);

// Replaces all sites by those of an export file; nothing else changes. Empty on success,
// else the error box text: "ファイルが存在しません", "サイトデータファイルではありません"
// (no export marker, or an unreadable file) or "サイトデータが存在しません" (nothing
// between the markers). The site list is unchanged after an error.
std::string ImportSiteList(const std::string& path, LightStrings& all_sites);

}  // namespace zq
