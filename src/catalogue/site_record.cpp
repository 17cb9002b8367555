#include "catalogue/site_record.h"

#include <cstring>

#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "core/text/site_key.h"
#include "platform/code_page.h"

namespace zq {
namespace {

constexpr int kUrlField = 1;
constexpr int kCategoryField = 5;

// The fields of a site line as views into it, cut the way CutToken(line, TAB) cuts them
// nine times over. Site lines are read for every view refresh and every lookup, so this
// finds TABs with memchr instead of walking the line character by character; a TAB that
// memchr finds right after an odd run of lead bytes is the trail byte of a character,
// not a separator.
struct SiteFields {
    std::array<std::string_view, kSiteFieldCount> field;
    int tabs = 0;           // separators found, at most nine
    size_t formatted = 0;   // bytes of the line that its nine fields span, TABs between
    std::string_view rest;  // after the ninth field's TAB
};

// The first TAB at a character start in line[from, size), or npos; from is a character
// start.
size_t FindTab(std::string_view line, size_t from) {
    const char* base = line.data();
    while (from < line.size()) {
        const void* hit = std::memchr(base + from, '\t', line.size() - from);
        if (!hit) return std::string_view::npos;
        const size_t p = static_cast<size_t>(static_cast<const char*>(hit) - base);
        size_t leads = 0;
        while (p - leads > from && IsLeadByte(base[p - leads - 1])) ++leads;
        if (leads % 2 == 0) return p;
        from = p + 1;  // the trail byte ends its character
    }
    return std::string_view::npos;
}

// Cuts the first `wanted` fields only; the others stay empty.
SiteFields SplitSiteLine(std::string_view line, int wanted = kSiteFieldCount) {
    SiteFields f;
    size_t start = 0;
    for (int i = 0; i < wanted && start <= line.size(); ++i) {
        const size_t tab = FindTab(line, start);
        if (tab == std::string_view::npos) {
            f.field[static_cast<size_t>(i)] = line.substr(start);
            f.formatted = line.size();
            return f;
        }
        f.field[static_cast<size_t>(i)] = line.substr(start, tab - start);
        f.formatted = tab;
        ++f.tabs;
        start = tab + 1;
    }
    if (wanted == kSiteFieldCount) f.rest = line.substr(start);
    return f;
}

// FormatSiteLine(ParseSiteLine(line)) without building the record: the line up to its
// ninth TAB, or the whole line with TABs added for its missing fields.
std::string_view FormattedSiteLine(std::string_view line, const SiteFields& f, std::string& padded) {
    if (f.tabs >= kSiteFieldCount - 1) return line.substr(0, f.formatted);
    padded.assign(line);
    padded.append(static_cast<size_t>(kSiteFieldCount - 1 - f.tabs), '\t');
    return padded;
}

// Parses the line of the site url, lets change edit the record and stores it back in
// its nine-field form; false when the site is not there.
template <typename Change>
bool ChangeSite(LightStrings& all_sites, std::string_view url, Change change) {
    const int index = IndexOfSiteUrl(all_sites, url);
    if (index < 0) return false;
    SiteRecord record = ParseSiteLine(all_sites.GetView(index));
    change(record);
    all_sites.Put(index, FormatSiteLine(record));
    return true;
}

// Makes every line break CR LF. Editors outside Windows hand over their text with LF
// breaks, and a bare LF would survive escaping and split the stored entry into stray
// lines of the catalogue file.
std::string WithCrLfBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (c == '\r' || c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

const std::string& AllSitesCategory() {
    static const std::string name = Sjis("すべてのサイト");
    return name;
}

const std::string& UncategorisedCategory() {
    static const std::string name = Sjis("未分類");
    return name;
}

const std::string& NoSiteSelectedMessage() {
    static const std::string message = Sjis("サイトが選択されていません");
    return message;
}

std::string DeleteSiteQuestion(std::string_view title) {
    static const std::string question = Sjis("選択したサイトを削除しますか？");
    return question + "\r\n\r\n[" + std::string(title) + "]";
}

SiteRecord ParseSiteLine(std::string_view line, std::string* rest) {
    const SiteFields f = SplitSiteLine(line);
    if (rest) rest->assign(f.rest);
    const auto& v = f.field;
    return {std::string(v[0]), std::string(v[1]), std::string(v[2]), std::string(v[3]), std::string(v[4]),
            std::string(v[5]), std::string(v[6]), std::string(v[7]), std::string(v[8])};
}

std::string FormatSiteLine(const SiteRecord& r) {
    std::string line;
    line.reserve(r.Title.size() + r.Url.size() + r.LastPing.size() + r.Registered.size() +
                 r.LastUpdate.size() + r.Category.size() + r.RssUrl.size() + r.HeadDate.size() +
                 r.HeadCheck.size() + kSiteFieldCount - 1);
    line.append(r.Title).append(1, '\t').append(r.Url).append(1, '\t').append(r.LastPing).append(1, '\t');
    line.append(r.Registered).append(1, '\t').append(r.LastUpdate).append(1, '\t').append(r.Category);
    line.append(1, '\t')
        .append(r.RssUrl)
        .append(1, '\t')
        .append(r.HeadDate)
        .append(1, '\t')
        .append(r.HeadCheck);
    return line;
}

SiteListCells SiteListRowCells(int index, std::string_view line) {
    const SiteRecord r = ParseSiteLine(line);
    return {std::to_string(index + 1),
            r.Title,
            r.Url,
            r.LastPing,
            r.LastUpdate,
            r.HeadDate,
            r.Category,
            r.Registered,
            r.RssUrl,
            r.HeadCheck};
}

int IndexOfSiteUrl(const LightStrings& all_sites, std::string_view url) {
    for (int i = 0; i < all_sites.Count(); ++i) {
        if (SplitSiteLine(all_sites.GetView(i), kUrlField + 1).field[kUrlField] == url) return i;
    }
    return -1;
}

int IndexOfSite(const LightStrings& all_sites, std::string_view url) {
    const int exact = IndexOfSiteUrl(all_sites, url);
    if (exact >= 0) return exact;
    const std::string key = SiteKey(url);
    for (int i = 0; i < all_sites.Count(); ++i) {
        if (SiteKey(SplitSiteLine(all_sites.GetView(i), kUrlField + 1).field[kUrlField]) == key) return i;
    }
    return -1;
}

void DeleteSiteByUrl(LightStrings& all_sites, LightStrings& personal_pings, std::string_view url) {
    const int personal = personal_pings.IndexOfName(url);
    if (personal >= 0) personal_pings.Delete(personal);
    const int site = IndexOfSiteUrl(all_sites, url);
    if (site >= 0) all_sites.Delete(site);
}

void FillCategorySites(const LightStrings& all_sites, LightStrings& shown_sites, std::string_view category) {
    const bool all = category == AllSitesCategory();
    const bool uncategorised = category == UncategorisedCategory();
    // The view is rebuilt after every change, often for the same category: the lines are
    // written over the old ones, whose memory is used again, and the surplus is dropped.
    int shown = 0;
    std::string padded;
    for (int i = 0; i < all_sites.Count(); ++i) {
        const std::string_view line = all_sites.GetView(i);
        const SiteFields f = SplitSiteLine(line);
        const std::string_view site_category = f.field[kCategoryField];
        if (!(all || site_category == category || (uncategorised && site_category.empty()))) continue;
        const std::string_view formatted = FormattedSiteLine(line, f, padded);
        if (shown < shown_sites.Count())
            shown_sites.Put(shown, formatted);
        else
            shown_sites.Add(formatted);
        ++shown;
    }
    shown_sites.SetCount(shown);
}

bool ToggleHeadCheck(LightStrings& all_sites, std::string_view url) {
    static const std::string skip = "Skip";
    return ChangeSite(all_sites, url, [](SiteRecord& r) { r.HeadCheck = r.HeadCheck.empty() ? skip : ""; });
}

bool StampLastPing(LightStrings& all_sites, std::string_view url, std::string_view stamp) {
    return ChangeSite(all_sites, url, [stamp](SiteRecord& r) { r.LastPing.assign(stamp); });
}

void UncategoriseSites(LightStrings& all_sites, std::string_view category) {
    for (int i = all_sites.Count() - 1; i >= 0; --i) {
        if (SplitSiteLine(all_sites.GetView(i)).field[kCategoryField] != category) continue;
        SiteRecord record = ParseSiteLine(all_sites.GetView(i));
        record.Category.clear();
        all_sites.Put(i, FormatSiteLine(record));
    }
}

std::string PersonalPingsText(const LightStrings& personal_pings, std::string_view url) {
    return UnescapeLineBreaks(personal_pings.GetValue(url), 0);
}

void StorePersonalPings(LightStrings& personal_pings, std::string_view url, std::string_view text) {
    personal_pings.SetValue(url, EscapeLineBreaks(WithCrLfBreaks(text), 0));
}

}  // namespace zq
