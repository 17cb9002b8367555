#pragma once

// The site record, its one-line form (nine TAB-separated fields), and the operations on
// the site lists: all sites, the sites shown for one category, and the personal ping
// lists keyed by site URL.

#include <array>
#include <string>
#include <string_view>

namespace zq {

class LightStrings;

// Fields in line order. A site is identified by its Url, compared byte for byte.
struct SiteRecord {
    std::string Title;
    std::string Url;
    std::string LastPing;    // stamp of the last ping sent, or empty
    std::string Registered;  // stamp of the first registration
    std::string LastUpdate;  // normalised date of the newest feed entry, or empty
    std::string Category;    // empty: uncategorised
    std::string RssUrl;
    std::string HeadDate;
    std::string HeadCheck;  // "Skip" keeps the update check from sending HEAD requests

    bool operator==(const SiteRecord&) const = default;
};

inline constexpr int kSiteFieldCount = 9;

// The two system categories, in CP932: "すべてのサイト" shows every site, "未分類" the
// sites with an empty Category.
const std::string& AllSitesCategory();
const std::string& UncategorisedCategory();

// "サイトが選択されていません": every command on the selected site reports with it
// that there is no selected site or that the site has left the catalogue.
const std::string& NoSiteSelectedMessage();
// The question before a site is deleted: "選択したサイトを削除しますか？", two CR LF
// pairs, "[", title, "]".
std::string DeleteSiteQuestion(std::string_view title);

// Cuts nine fields off line at its TABs (TABs inside double-byte characters do not
// count); missing fields are empty. rest (when given) receives what follows the ninth
// field's TAB.
SiteRecord ParseSiteLine(std::string_view line, std::string* rest = nullptr);
// The nine fields joined by TAB.
std::string FormatSiteLine(const SiteRecord& record);

// The cells of site-list row index for its line: the row number (index + 1), then Title,
// Url, LastPing, LastUpdate, HeadDate, Category, Registered, RssUrl, HeadCheck.
using SiteListCells = std::array<std::string, kSiteFieldCount + 1>;
SiteListCells SiteListRowCells(int index, std::string_view line);

// Index of the first line of all_sites whose Url equals url byte for byte, or -1.
int IndexOfSiteUrl(const LightStrings& all_sites, std::string_view url);
// Index of the site url names: the line whose Url is url byte for byte, else the first
// whose Url is the same site (SiteKey: "http://Host/blog/" finds "http://host/blog"), or -1.
int IndexOfSite(const LightStrings& all_sites, std::string_view url);

// Removes the personal ping entry of url (found ignoring letter case) and the first site
// whose Url is url (exactly). Either may be absent.
void DeleteSiteByUrl(LightStrings& all_sites, LightStrings& personal_pings, std::string_view url);

// Replaces shown_sites by the sites of category, in catalogue order, each in its
// nine-field form: every site for "すべてのサイト", the sites with an empty Category
// for "未分類", else the sites whose Category is category byte for byte.
void FillCategorySites(const LightStrings& all_sites, LightStrings& shown_sites, std::string_view category);

// Switches the HeadCheck of the site url between "Skip" and empty. False when no site
// has that Url: the caller shows NoSiteSelectedMessage.
bool ToggleHeadCheck(LightStrings& all_sites, std::string_view url);

// Sets the LastPing of the site url to stamp; false when the site is not catalogued.
bool StampLastPing(LightStrings& all_sites, std::string_view url, std::string_view stamp);

// Gives every site of category an empty Category, after the category was deleted.
void UncategoriseSites(LightStrings& all_sites, std::string_view category);

// The personal ping list of url for the editor: its stored one-line form unescaped
// (empty when the site has none; letter case of url ignored).
std::string PersonalPingsText(const LightStrings& personal_pings, std::string_view url);
// Stores the editor's text as the personal ping list of url, in one line with its line
// breaks and TABs escaped. An empty text keeps an entry with an empty list.
void StorePersonalPings(LightStrings& personal_pings, std::string_view url, std::string_view text);

}  // namespace zq
