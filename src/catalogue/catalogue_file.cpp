#include "catalogue/catalogue_file.h"

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/text/mb_string.h"
#include "core/text/sections.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"

namespace zq {
namespace {

// A path names an existing file when it is there and is not a folder.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The file's text as a text list gives it when it loads the file and is asked for its
// text: lines end at LF, a CR ends the text of its line, and every line comes back
// followed by CR LF. Older versions wrote a Ctrl-Z typed into a field as it was; the
// list would take it for the end of the file and lose every later section, so it is
// dropped instead. A file written by SaveCatalogue already has that form and is used as
// read, with no copy.
std::string CatalogueFileText(std::string bytes) {
    if (IsCrLfText(bytes)) return bytes;
    std::erase(bytes, '\x1a');
    std::string text;
    text.reserve(bytes.size() + 2);
    for (std::string_view rest(bytes); !rest.empty();) {
        const size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        text.append(line.substr(0, line.find('\r'))).append("\r\n");
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    }
    return text;
}

constexpr std::string_view kSections[] = {kTreeSection, kCommonPingSection, kSelectedPingSection,
                                          kPersonalPingSection, kBlogListSection};

// Appends content, but with the markers of the catalogue's sections broken by dropping
// their first TAB: a marker inside a content (pasted, or carried over from a damaged
// file) would be found before the real one at the next load and take the sections
// apart. Dropping a whole character leaves every later character where it starts.
// Out is a std::string or a FileComparison.
template <typename Out>
void AppendWithoutMarkers(Out& out, std::string_view content) {
    for (size_t at; (at = content.find("<!--")) != std::string_view::npos;) {
        const size_t tab = at + (content.substr(at + 4, 1) == "/" ? 5 : 4);
        bool marker = false;
        for (std::string_view name : kSections)
            marker = marker || (content.substr(tab, name.size()) == name &&
                                content.substr(tab + name.size(), 3) == "-->");
        out.append(content.substr(0, marker ? tab : at + 4));
        content.remove_prefix(marker ? tab + 1 : at + 4);
    }
    out.append(content);
}

// content as the file holds it and gives it back: without the bytes that end a text for
// the readers (NUL, and Ctrl-Z, which ends the file), with every lone CR and lone LF made
// CR LF. NUL and Ctrl-Z are no characters of CP932 (nor ever a trail byte), so one stray
// byte of either in a title would otherwise cut off every section after it.
std::string CleanContent(std::string_view content) {
    std::string out;
    out.reserve(content.size() + 8);
    for (size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\0' || c == '\x1a') continue;
        if (c != '\r' && c != '\n') {
            out += c;
            continue;
        }
        out.append("\r\n");
        // The bytes left out may stand between the CR and its LF.
        size_t next = i + 1;
        while (next < content.size() && (content[next] == '\0' || content[next] == '\x1a')) ++next;
        if (c == '\r' && next < content.size() && content[next] == '\n') i = next;
    }
    return out;
}

template <typename Out>
void AppendContent(Out& out, std::string_view content) {
    if (HasOnlyCrLfBreaks(content)) {
        AppendWithoutMarkers(out, content);
    } else {
        AppendWithoutMarkers(out, CleanContent(content));
    }
}

template <typename Out>
void AppendSection(Out& out, std::string_view name, std::string_view content) {
    out.append("<!--").append(name).append("-->");
    AppendContent(out, content);
    out.append("<!--/").append(name).append("-->");
}

// WrapSection(name, list.GetText()), without the list's text as a copy of its own. An
// empty line is no site and no personal list (a damaged file can leave one); at either
// end of the section the reader would trim it away anyway, so none is written. Nor is a
// line that held nothing but NUL and Ctrl-Z bytes, which are left out of the file.
template <typename Out>
void AppendListSection(Out& out, std::string_view name, const LightStrings& list) {
    out.append("<!--").append(name).append("-->");
    for (int i = 0; i < list.Count(); ++i) {
        const std::string_view line = list.GetView(i);
        if (HasOnlyCrLfBreaks(line)) {
            if (line.empty()) continue;
            AppendWithoutMarkers(out, line);
        } else {
            const std::string cleaned = CleanContent(line);
            if (cleaned.empty()) continue;
            AppendWithoutMarkers(out, cleaned);
        }
        out.append("\r\n");
    }
    out.append("<!--/").append(name).append("-->");
}

size_t TextSize(const LightStrings& list) {
    size_t size = 0;
    for (int i = 0; i < list.Count(); ++i) size += list.GetView(i).size() + 2;
    return size;
}

// A ping list as the next load gives it back, so that a second save writes the same
// bytes: no byte that ends a text for the readers, every line break CR LF (the whole file
// is made so anyway), none at either end (the reader trims them off), and no lead byte
// left without its second half at the end, where the end marker follows directly.
// Dropping that lead byte can bare a break again, hence the loop.
std::string WritableEditorText(std::string_view text) {
    std::string out(text);
    std::erase(out, '\0');
    std::erase(out, '\x1a');
    if (out.find_first_of("\r\n") != std::string::npos) out = ToCrLfText(out);
    for (bool cut = true; cut;) {
        size_t head = 0;
        while (out.compare(head, 2, "\r\n") == 0) head += 2;
        out.erase(0, head);
        while (out.ends_with("\r\n")) out.resize(out.size() - 2);
        size_t i = 0;
        while (i + 1 < out.size()) i += IsLeadByte(out[i]) ? 2 : 1;
        cut = i + 1 == out.size() && IsLeadByte(out[i]);
        if (cut) out.pop_back();
    }
    return out;
}

std::string SectionWord(std::string_view name) {
    return std::string(name.substr(1, name.size() - 2));
}

std::string StartMarker(std::string_view name) {
    return "<!--" + std::string(name) + "-->";
}

std::string EndMarker(std::string_view name) {
    return "<!--/" + std::string(name) + "-->";
}

// Where the markers of the sections first start a character, in the order of kSections,
// or npos.
struct MarkerPlaces {
    std::array<size_t, std::size(kSections)> start{}, end{};
};

constexpr size_t kSiteSection = 4;
static_assert(kSections[kSiteSection] == kBlogListSection);

MarkerPlaces FindMarkers(std::string_view text) {
    MarkerPlaces at;
    for (size_t i = 0; i < std::size(kSections); ++i) {
        at.start[i] = FindAtCharStart(text, StartMarker(kSections[i]));
        at.end[i] = FindAtCharStart(text, EndMarker(kSections[i]));
    }
    return at;
}

// Each section's content as SectionContent gives it, from the places of its markers, and
// the report's missing and unclosed sections, or not_a_catalogue.
std::array<std::string_view, std::size(kSections)> SectionsAt(std::string_view text, const MarkerPlaces& at,
                                                              CatalogueLoadReport& report) {
    std::array<std::string_view, std::size(kSections)> contents;
    std::vector<std::string> missing;
    for (size_t i = 0; i < std::size(kSections); ++i) {
        const size_t b = at.start[i];
        const size_t c = at.end[i];
        const size_t start_size = StartMarker(kSections[i]).size();
        if (b == std::string_view::npos && c == std::string_view::npos) {
            missing.push_back(SectionWord(kSections[i]));
        } else if (b == std::string_view::npos || c == std::string_view::npos || c < b + start_size) {
            report.unclosed_sections.push_back(SectionWord(kSections[i]));
        } else {
            std::string_view content = text.substr(b + start_size, c - b - start_size);
            while (content.starts_with("\r\n")) content.remove_prefix(2);
            while (content.ends_with("\r\n")) content.remove_suffix(2);
            contents[i] = content;
        }
    }
    if (missing.size() == std::size(kSections))
        report.not_a_catalogue = true;
    else
        report.missing_sections = std::move(missing);
    return contents;
}

std::array<std::string_view, std::size(kSections)> CheckSections(std::string_view text,
                                                                 CatalogueLoadReport& report) {
    return SectionsAt(text, FindMarkers(text), report);
}

bool IsWholeCatalogue(std::string_view text) {
    CatalogueLoadReport report;
    CheckSections(text, report);
    return !report.Damaged();
}

const std::string& SectionTitle(std::string_view word) {
    static const std::string tree = Sjis("カテゴリーツリー");
    static const std::string common = Sjis("共通Ping送信先");
    static const std::string selected = Sjis("選択Ping送信先");
    static const std::string personal = Sjis("サイトごとのPing送信先");
    static const std::string sites = Sjis("サイトリスト");
    if (word == "Tree") return tree;
    if (word == "CommonPing") return common;
    if (word == "SelectedPing") return selected;
    if (word == "PersonalPing") return personal;
    return sites;
}

// The first CR, LF, NUL, Ctrl-Z or '<' in [p, end), or end, judging 16 bytes at a time.
const char* FindBreakMarkOrEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    const __m128i sub = _mm_set1_epi8('\x1a');
    const __m128i lt = _mm_set1_epi8('<');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
        const __m128i enders = _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, sub));
        const __m128i hits = _mm_or_si128(_mm_or_si128(breaks, enders), _mm_cmpeq_epi8(v, lt));
        if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < end && *p != '\r' && *p != '\n' && *p != '\0' && *p != '\x1a' && *p != '<') ++p;
    return p;
}

#if defined(__x86_64__)
// The same, 32 bytes at a time, for processors with AVX2: the site list is most of a
// catalogue, and this search is most of the time its load takes after the read.
__attribute__((target("avx2"))) const char* FindBreakMarkOrEndAvx2(const char* p, const char* end) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i nul = _mm256_setzero_si256();
    const __m256i sub = _mm256_set1_epi8('\x1a');
    const __m256i lt = _mm256_set1_epi8('<');
    for (; end - p >= 32; p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i breaks = _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf));
        const __m256i enders = _mm256_or_si256(_mm256_cmpeq_epi8(v, nul), _mm256_cmpeq_epi8(v, sub));
        const __m256i hits = _mm256_or_si256(_mm256_or_si256(breaks, enders), _mm256_cmpeq_epi8(v, lt));
        if (const int mask = _mm256_movemask_epi8(hits))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    return FindBreakMarkOrEnd(p, end);
}
#endif

using BreakFinder = const char* (*)(const char*, const char*);

BreakFinder ChooseBreakFinder() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return FindBreakMarkOrEndAvx2;
#endif
    return FindBreakMarkOrEnd;
}

// Splits the site list of a file in the written form into its lines, from `from` (a
// character's start) up to the first end marker of the list that starts a character.
// Gives the marker's place, or npos when there is none, or when a line break other than
// CR LF, a NUL or a Ctrl-Z comes first: such a file is read the slow way.
size_t SplitSiteLines(std::string_view text, size_t from, std::vector<std::string_view>& lines) {
    static const std::string end_marker = EndMarker(kBlogListSection);
    static const BreakFinder find = ChooseBreakFinder();
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* line = begin + from;
    // A byte known to start a character, no later than the byte judged.
    size_t known = from;
    for (const char* p = line;;) {
        p = find(p, end);
        if (p == end) return std::string_view::npos;
        if (*p == '<') {
            const size_t at = static_cast<size_t>(p - begin);
            if (text.substr(at).starts_with(end_marker)) {
                if (StartsCharacter(text, known, at)) {
                    if (p > line) lines.emplace_back(line, static_cast<size_t>(p - line));
                    return at;
                }
                known = at + 1;
            }
            ++p;
            continue;
        }
        if (*p != '\r' || end - p < 2 || p[1] != '\n') return std::string_view::npos;
        lines.emplace_back(line, static_cast<size_t>(p - line));
        line = p = p + 2;
        known = static_cast<size_t>(p - begin);
    }
}

// A file in the form SaveCatalogue writes (every break CR LF, no NUL or Ctrl-Z: the form
// CatalogueFileText takes as it is, with the sections in their order) loads in one pass
// over its site list, which is split where it lies: the list keeps the file's bytes. False,
// with nothing changed, for any other file.
bool LoadWrittenForm(FileBytes& file, Catalogue& catalogue, CatalogueLoadReport& report) {
    const std::string_view bytes = file.View();
    if (bytes.empty() || bytes.back() != '\n') return false;
    const std::string sites_start = StartMarker(kBlogListSection);
    MarkerPlaces at;
    at.start[kSiteSection] = FindAtCharStart(bytes, sites_start);
    if (at.start[kSiteSection] == std::string_view::npos) return false;
    // Found before the site list, a marker is the first of its kind in the whole file, so
    // the site list, which is nearly all of it, is searched only once, as it is split.
    const std::string_view head = bytes.substr(0, at.start[kSiteSection]);
    for (size_t i = 0; i < kSiteSection; ++i) {
        at.start[i] = FindAtCharStart(head, StartMarker(kSections[i]));
        at.end[i] = FindAtCharStart(head, EndMarker(kSections[i]));
        if (at.start[i] == std::string_view::npos || at.end[i] == std::string_view::npos) return false;
    }
    if (FindAtCharStart(head, EndMarker(kBlogListSection)) != std::string_view::npos ||
        !HasOnlyCrLfBreaks(head))
        return false;
    std::vector<std::string_view> lines;
    lines.reserve(bytes.size() / 128);
    at.end[kSiteSection] = SplitSiteLines(bytes, at.start[kSiteSection] + sites_start.size(), lines);
    if (at.end[kSiteSection] == std::string_view::npos ||
        !HasOnlyCrLfBreaks(bytes.substr(at.end[kSiteSection])))
        return false;
    // The empty lines at either end are trimmed off the section's content.
    const auto first =
        std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !l.empty(); });
    lines.erase(lines.begin(), first);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();

    CatalogueLoadReport found;
    const auto [tree, common, selected, personal, sites] = SectionsAt(bytes, at, found);
    // The block moves into the list and stays where it is, so the other sections' views
    // into it stay good while they are copied out.
    catalogue.all_sites.AdoptLines(file.TakeBlock(), lines);
    catalogue.common_pings = common;
    catalogue.selected_pings = selected;
    catalogue.personal_pings.SetText(personal);
    report.not_a_catalogue = found.not_a_catalogue;
    report.missing_sections = std::move(found.missing_sections);
    report.unclosed_sections = std::move(found.unclosed_sections);
    report.tree_unreadable = !LoadTreeFromText(catalogue.tree, tree);
    return true;
}

}  // namespace

CatalogueLoadReport LoadCatalogueReporting(const std::string& path, Catalogue& catalogue) {
    CatalogueLoadReport report;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return report;
    report.found = true;
    if (S_ISDIR(st.st_mode)) {
        report.error = "cannot read " + path + ": " + std::strerror(EISDIR);
        return report;
    }
    FileBytes bytes;
    if (!bytes.Read(path, &report.error)) return report;
    if (LoadWrittenForm(bytes, catalogue, report)) return report;
    const std::string text = CatalogueFileText(std::string(bytes.View()));
    // In the order of kSections.
    const auto [tree, common, selected, personal, sites] = CheckSections(text, report);
    catalogue.common_pings = common;
    catalogue.selected_pings = selected;
    catalogue.personal_pings.SetText(personal);
    catalogue.all_sites.SetText(sites);
    report.tree_unreadable = !LoadTreeFromText(catalogue.tree, tree);
    return report;
}

bool LoadCatalogue(const std::string& path, Catalogue& catalogue, bool* tree_ok) {
    const CatalogueLoadReport report = LoadCatalogueReporting(path, catalogue);
    if (!report.error.empty()) throw FileError(report.error);
    if (report.found && tree_ok) *tree_ok = !report.tree_unreadable;
    return report.found;
}

std::string KeepDamagedCopy(const std::string& path, std::time_t now, std::string* error) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error)) return {};
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    std::string copy = base;
    struct stat st {};
    for (int n = 2; ::lstat(copy.c_str(), &st) == 0; ++n) copy = base + "-" + std::to_string(n);
    if (!WriteFileAtomically(copy, bytes, error)) return {};
    return copy;
}

std::string CatalogueDamageMessage(const CatalogueLoadReport& report, const std::string& copy_path_text,
                                   const std::string& copy_error) {
    std::string text = Sjis("データファイルが壊れていたため、読み取れた部分だけを読み込みました。") + "\r\n";
    if (report.not_a_catalogue) text += Sjis("・データファイルの形式ではありません") + "\r\n";
    for (const std::string& word : report.missing_sections)
        text += Sjis("・") + SectionTitle(word) + Sjis("の部分がありません") + "\r\n";
    for (const std::string& word : report.unclosed_sections)
        text += Sjis("・") + SectionTitle(word) + Sjis("の部分が途中で切れています") + "\r\n";
    if (report.tree_unreadable) text += Sjis("・カテゴリーツリーを読み取れません") + "\r\n";
    if (copy_error.empty())
        text += "\r\n" + Sjis("元のファイルは次の名前で残してあります。") + "\r\n" + copy_path_text;
    else
        text +=
            "\r\n" +
            Sjis("元のファイルのコピーを作れませんでした。次に保存すると元のファイルは置き換えられます。") +
            "\r\n" + copy_error;
    return text;
}

// The whole file: the five sections in their order, and a last CR LF. Every line break
// in it is CR LF, with no byte that ends a text for the readers.
template <typename Out>
void AppendCatalogueText(Out& out, const std::string& tree, const std::string& common,
                         const std::string& selected, const Catalogue& catalogue) {
    AppendSection(out, kTreeSection, tree);
    AppendSection(out, kCommonPingSection, common);
    AppendSection(out, kSelectedPingSection, selected);
    AppendListSection(out, kPersonalPingSection, catalogue.personal_pings);
    AppendListSection(out, kBlogListSection, catalogue.all_sites);
    out.append("\r\n");
}

namespace {

// The parts of a save that are made anew each time: small, unlike the two lists.
struct SmallParts {
    std::string tree, common, selected;
};

SmallParts SmallPartsOf(const Catalogue& catalogue) {
    return {SaveTreeToText(catalogue.tree), WritableEditorText(catalogue.common_pings),
            WritableEditorText(catalogue.selected_pings)};
}

// The file's identity and its last change; false when there is no such file.
bool StatFile(const std::string& path, CatalogueSaveMemo& into) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    into.device = static_cast<std::uint64_t>(st.st_dev);
    into.inode = static_cast<std::uint64_t>(st.st_ino);
    into.size = static_cast<std::uint64_t>(st.st_size);
    into.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    into.changed_ns = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
    return true;
}

bool SameFile(const CatalogueSaveMemo& a, const CatalogueSaveMemo& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns &&
           a.changed_ns == b.changed_ns;
}

// The memo as it would be for the file at path holding this catalogue; file is the
// file's state taken before its bytes were compared or written.
void Remember(CatalogueSaveMemo& memo, const std::string& path, SmallParts parts, const Catalogue& catalogue,
              const CatalogueSaveMemo& file) {
    memo.valid = true;
    memo.path = path;
    memo.tree = std::move(parts.tree);
    memo.common = std::move(parts.common);
    memo.selected = std::move(parts.selected);
    memo.personal_pings = catalogue.personal_pings.ChangeStamp();
    memo.all_sites = catalogue.all_sites.ChangeStamp();
    memo.device = file.device;
    memo.inode = file.inode;
    memo.size = file.size;
    memo.modified_ns = file.modified_ns;
    memo.changed_ns = file.changed_ns;
}

// Whether the memo tells, without reading the file, that it holds this catalogue.
bool MemoCovers(const CatalogueSaveMemo& memo, const std::string& path, const SmallParts& parts,
                const Catalogue& catalogue, const CatalogueSaveMemo& file) {
    return memo.valid && memo.path == path && memo.personal_pings == catalogue.personal_pings.ChangeStamp() &&
           memo.all_sites == catalogue.all_sites.ChangeStamp() && memo.tree == parts.tree &&
           memo.common == parts.common && memo.selected == parts.selected && SameFile(memo, file);
}

// Compares the text with the file as the text is made, with no copy of either.
bool FileHolds(const std::string& path, const SmallParts& parts, const Catalogue& catalogue) {
    FileComparison old(path);
    AppendCatalogueText(old, parts.tree, parts.common, parts.selected, catalogue);
    return old.Matches();
}

}  // namespace

bool CatalogueFileMatches(const std::string& path, const Catalogue& catalogue, CatalogueSaveMemo* memo) {
    SmallParts parts = SmallPartsOf(catalogue);
    CatalogueSaveMemo file;
    if (!StatFile(path, file)) return false;
    if (memo && MemoCovers(*memo, path, parts, catalogue, file)) return true;
    if (!FileHolds(path, parts, catalogue)) return false;
    if (memo) Remember(*memo, path, std::move(parts), catalogue, file);
    return true;
}

bool SaveCatalogue(const std::string& path, const Catalogue& catalogue, std::string* error,
                   CatalogueSaveMemo* memo) {
    SmallParts parts = SmallPartsOf(catalogue);
    // Most saves (every close) find the file as it was. The memo tells so for free when
    // neither the catalogue nor the file changed since it was taken; else the text is
    // compared with the file.
    CatalogueSaveMemo file;
    const bool found = StatFile(path, file);
    if (found && memo && MemoCovers(*memo, path, parts, catalogue, file)) return true;
    if (memo) memo->valid = false;
    if (found && FileHolds(path, parts, catalogue)) {
        if (memo) Remember(*memo, path, std::move(parts), catalogue, file);
        return true;
    }
    std::string text;
    text.reserve(parts.tree.size() + parts.common.size() + parts.selected.size() +
                 TextSize(catalogue.personal_pings) + TextSize(catalogue.all_sites) + 256);
    AppendCatalogueText(text, parts.tree, parts.common, parts.selected, catalogue);

    std::string old;
    // Only a whole file is worth keeping: a damaged one was copied aside at load. The
    // save itself matters more than its backup, so a failed backup does not stop it.
    if (ReadWholeFile(path, old) && IsWholeCatalogue(CatalogueFileText(old)))
        WriteFileAtomically(path + std::string(kBackupSuffix), old);
    if (!WriteFileAtomically(path, text, error)) return false;
    // The state after the write: a change by anyone after this point shows.
    if (memo && StatFile(path, file)) Remember(*memo, path, std::move(parts), catalogue, file);
    return true;
}

std::string ExportSiteList(const std::string& path, const LightStrings& all_sites) {
    static const std::string failed = Sjis("エクスポートに失敗しました");
    // The system's own reason follows, so the user can tell a full disk from a bad folder.
    std::string error;
    if (!SaveTextFile(path, WrapSection(kSiteListExportSection, all_sites.GetText()), &error))
        return failed + "\r\n" + Utf8ToCp932(error);
    return {};
}

std::string ImportSiteList(const std::string& path, LightStrings& all_sites) {
    static const std::string no_file = Sjis("ファイルが存在しません");
    static const std::string not_site_data = Sjis("サイトデータファイルではありません");
    static const std::string no_sites = Sjis("サイトデータが存在しません");
    if (!FileExists(path)) return no_file;
    // An unreadable file gives the load error sentinel, which has no marker either.
    const std::string text = LoadTextFile(path);
    if (FindAtCharStart(text, kSiteListExportSection) == std::string::npos) return not_site_data;
    const std::string content = TrimWide(TrimLineBreaks(ExtractSection(text, kSiteListExportSection)));
    // Lines of nothing but spaces trim down to bare line breaks: they hold no site
    // either, and must not empty the list.
    const std::string lines = TrimLineBreaks(content);
    if (lines.empty()) return no_sites;
    all_sites.SetText(lines);
    return {};
}

}  // namespace zq
