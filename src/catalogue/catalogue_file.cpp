#include "catalogue/catalogue_file.h"

#include <sys/stat.h>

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
// text: lines end at LF, a CR ends the text of its line, a Ctrl-Z byte ends the file, and
// every line comes back followed by CR LF. A file written by SaveCatalogue already has
// that form and is used as read, with no copy.
std::string CatalogueFileText(const std::string& path) {
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, &error)) throw FileError(error);
    if (IsCrLfText(bytes)) return bytes;
    if (const size_t ctrl_z = bytes.find('\x1a'); ctrl_z != std::string::npos) bytes.resize(ctrl_z);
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

void AppendSection(std::string& out, std::string_view name, std::string_view content) {
    out.append("<!--").append(name).append("-->").append(content).append("<!--/").append(name).append("-->");
}

// WrapSection(name, list.GetText()), without the list's text as a copy of its own.
void AppendListSection(std::string& out, std::string_view name, const LightStrings& list) {
    out.append("<!--").append(name).append("-->");
    for (int i = 0; i < list.Count(); ++i) out.append(list.GetView(i)).append("\r\n");
    out.append("<!--/").append(name).append("-->");
}

size_t TextSize(const LightStrings& list) {
    size_t size = 0;
    for (int i = 0; i < list.Count(); ++i) size += list.GetView(i).size() + 2;
    return size;
}

}  // namespace

bool LoadCatalogue(const std::string& path, Catalogue& catalogue, bool* tree_ok) {
    if (!FileExists(path)) return false;
    const std::string text = CatalogueFileText(path);
    catalogue.common_pings = SectionContent(text, kCommonPingSection);
    catalogue.selected_pings = SectionContent(text, kSelectedPingSection);
    catalogue.personal_pings.SetText(SectionContent(text, kPersonalPingSection));
    catalogue.all_sites.SetText(SectionContent(text, kBlogListSection));
    const bool loaded = LoadTreeFromText(catalogue.tree, SectionContent(text, kTreeSection));
    if (tree_ok) *tree_ok = loaded;
    return true;
}

bool SaveCatalogue(const std::string& path, const Catalogue& catalogue, std::string* error) {
    const std::string tree = SaveTreeToText(catalogue.tree);
    std::string text;
    text.reserve(tree.size() + catalogue.common_pings.size() + catalogue.selected_pings.size() +
                 TextSize(catalogue.personal_pings) + TextSize(catalogue.all_sites) + 256);
    AppendSection(text, kTreeSection, tree);
    AppendSection(text, kCommonPingSection, catalogue.common_pings);
    AppendSection(text, kSelectedPingSection, catalogue.selected_pings);
    AppendListSection(text, kPersonalPingSection, catalogue.personal_pings);
    AppendListSection(text, kBlogListSection, catalogue.all_sites);
    // The file ends with CR LF either way; written here, it lets a text whose breaks are
    // all CR LF go out as it is.
    text.append("\r\n");
    // A NUL byte ends a text for the writer, so one stray NUL in a title or a ping list
    // would cut off every section after it. It is no character of CP932 (never a trail
    // byte either) and goes.
    if (!IsCrLfText(text)) std::erase(text, '\0');
    return SaveTextFile(path, text, error);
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
