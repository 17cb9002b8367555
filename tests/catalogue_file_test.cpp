#include "catalogue/catalogue_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <cerrno>
#include <cstring>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/text/sections.h"
#include "platform/code_page.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

Lines LinesOf(const LightStrings& list) {
    Lines lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
    return lines;
}

Lines TextsOf(const CategoryTree& tree) {
    Lines texts;
    for (const CategoryNode& n : tree.Nodes()) texts.push_back(n.text);
    return texts;
}

std::string Section(std::string_view name, std::string_view content) {
    return WrapSection(name, content);
}

const std::string kFixture = std::string(ZQ_FIXTURE_DIR) + "/catalogue.dat";

// Saves c, loads the file back into loaded (it must load undamaged), saves that and
// expects the same bytes: a form that changes at the second save would change at every
// save.
void SaveAndLoadBack(const Catalogue& c, Catalogue& loaded) {
    TempDir dir;
    ASSERT_TRUE(SaveCatalogue(dir.File("first.dat"), c));
    EXPECT_FALSE(LoadCatalogueReporting(dir.File("first.dat"), loaded).Damaged());
    ASSERT_TRUE(SaveCatalogue(dir.File("second.dat"), loaded));
    EXPECT_EQ(ReadBytes(dir.File("second.dat")), ReadBytes(dir.File("first.dat")));
}

// The fixture's tree, lists and sites as the program holds them.
const std::string kTreeText =
    "6 7 -1 5 0 -1 5 0 -1 5 0 -1 \r\n" + Sjis("すべてのサイト\r\n\t未分類\r\n\t日記\r\n\tソフトウェア\r\n");
const Lines kTreeTexts = {Sjis("すべてのサイト"), Sjis("未分類"), Sjis("日記"), Sjis("ソフトウェア")};
const std::string kCommon = "http://rpc.example.jp/ping\r\nhttp://ping.example.com/rpc2";
const std::string kSelected = "http://a.example.jp/xmlrpc\r\n\r\nhttp://b.example.jp/";
const Lines kPersonal = {
    "http://blog1.example.jp/\thttp://p1.example.jp/##CRLF##http://p2.example.jp/rpc##TAB##x",
    "http://blog3.example.jp/\t"};
const Lines kSites = {
    Sjis("毎日のお弁当日記\thttp://blog1.example.jp/\t2024/05/17 21:04:33\t2023/11/02 08:15:40\t"
         "2024-05-17T20:58:00+09:00\t日記\thttp://blog1.example.jp/index.rdf\t2024/05/17 21:10:02\t"),
    Sjis("ソフト表示の覚え書き\thttp://blog2.example.jp/\t\t2023/12/01 10:00:00\t\tソフトウェア\t"
         "http://blog2.example.jp/feed\t\tSkip"),
    Sjis("旅と写真　能\thttp://Blog3.example.jp/\t\t2024/01/01 00:00:00\t\t\t\t\t"),
};

std::string JoinCrLf(const Lines& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// A catalogue that differs from the fixture everywhere, to see what a load replaces.
void FillWithOldState(Catalogue& c) {
    AddCategory(c.tree, "Kept");
    c.common_pings = "http://old-common/";
    c.selected_pings = "http://old-selected/";
    c.personal_pings.Add("http://old/\tx");
    c.all_sites.Add("old\thttp://old/\t\t\t\t\t\t\t");
}

const Lines kOldTree = {Sjis("すべてのサイト"), Sjis("未分類"), "Kept"};

TEST(CatalogueFile, FixtureLoadsAndSavesBackByteForByte) {
    Catalogue c;
    FillWithOldState(c);
    bool tree_ok = false;
    ASSERT_TRUE(LoadCatalogue(kFixture, c, &tree_ok));
    EXPECT_TRUE(tree_ok);
    EXPECT_EQ(TextsOf(c.tree), kTreeTexts);
    EXPECT_EQ(SaveTreeToText(c.tree), kTreeText);
    EXPECT_EQ(c.common_pings, kCommon);
    EXPECT_EQ(c.selected_pings, kSelected);
    EXPECT_EQ(LinesOf(c.personal_pings), kPersonal);
    EXPECT_EQ(LinesOf(c.all_sites), kSites);
    // The personal list is found whatever the case of the site's URL.
    EXPECT_EQ(c.personal_pings.GetValue("http://Blog3.example.jp/"), "");
    EXPECT_EQ(c.personal_pings.IndexOfName("http://Blog3.example.jp/"), 1);

    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    std::string error = "untouched";
    ASSERT_TRUE(SaveCatalogue(path, c, &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(ReadBytes(path), ReadBytes(kFixture));
    EXPECT_EQ(dir.Entries(), Lines{"Blogs.dat"});
}

TEST(CatalogueFile, MissingFileChangesNothing) {
    TempDir dir;
    Catalogue c;
    FillWithOldState(c);
    bool tree_ok = false;
    EXPECT_FALSE(LoadCatalogue(dir.File("Blogs.dat"), c, &tree_ok));
    EXPECT_FALSE(tree_ok);
    // A folder where the file should be stops the start with its reason, as an
    // unreadable file does, instead of starting empty and failing at every save.
    try {
        LoadCatalogue(dir.path(), c, &tree_ok);
        ADD_FAILURE() << "a folder loaded";
    } catch (const FileError& e) {
        EXPECT_THAT(e.what(), HasSubstr(dir.path() + ": Is a directory"));
    }
    EXPECT_FALSE(tree_ok);
    EXPECT_EQ(TextsOf(c.tree), kOldTree);
    EXPECT_EQ(c.common_pings, "http://old-common/");
    EXPECT_EQ(LinesOf(c.all_sites), Lines{"old\thttp://old/\t\t\t\t\t\t\t"});
}

TEST(CatalogueFile, DamagedAndReorderedFiles) {
    const std::string tree = Section(kTreeSection, kTreeText);
    const std::string common = Section(kCommonPingSection, kCommon);
    const std::string selected = Section(kSelectedPingSection, kSelected);
    const std::string personal = Section(kPersonalPingSection, JoinCrLf(kPersonal));
    const std::string sites = Section(kBlogListSection, JoinCrLf(kSites));
    const std::string jumping_tree = Section(kTreeSection, "1 1 1 2 2 2\r\nR\r\n\tA\r\n\t\t\tB\r\n\tC\r\n");
    struct Case {
        const char* name;
        std::string file;
        bool tree_ok;
        Lines tree;
        std::string common;
        std::string selected;
        Lines personal;
        Lines sites;
    } const cases[] = {
        {"sections in another order, other text between",
         "head\r\n" + sites + "x" + personal + "\r\n\r\n" + selected + "<!-- -->" + common + tree + "tail",
         true, kTreeTexts, kCommon, kSelected, kPersonal, kSites},
        {"LF line ends",
         "<!--\tCommonPing\t-->a\nb<!--/\tCommonPing\t-->\n<!--\tBlogList\t-->\ns1\ns2\n"
         "<!--/\tBlogList\t-->\n",
         true,
         kOldTree,
         "a\r\nb",
         "",
         {},
         {"s1", "s2"}},
        // Missing sections empty the lists and editors, and keep the tree as it was.
        {"only the site list", sites + "\r\n", true, kOldTree, "", "", {}, kSites},
        {"empty file", "", true, kOldTree, "", "", {}, {}},
        {"empty tree section", Section(kTreeSection, "\r\n") + common, true, kOldTree, kCommon, "", {}, {}},
        // A tree that jumps two levels keeps the nodes read before the jump; the other
        // sections load as usual.
        {"damaged tree", jumping_tree + common + sites, false, {"R", "A"}, kCommon, "", {}, kSites},
        {"end marker before start marker",
         "<!--/\tBlogList\t-->" + tree + common + selected + personal + sites,
         true,
         kTreeTexts,
         kCommon,
         kSelected,
         kPersonal,
         {}},
        {"end marker missing", tree + "<!--\tCommonPing\t-->" + kCommon + selected + personal + sites, true,
         kTreeTexts, "", kSelected, kPersonal, kSites},
        // Older versions wrote a typed Ctrl-Z as it was; it no longer ends the file.
        {"Ctrl-Z inside a field", common + "\x1a" + sites, true, kOldTree, kCommon, "", {}, kSites},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("Blogs.dat");
        WriteBytes(path, c.file);
        Catalogue catalogue;
        FillWithOldState(catalogue);
        bool tree_ok = !c.tree_ok;
        ASSERT_TRUE(LoadCatalogue(path, catalogue, &tree_ok));
        EXPECT_EQ(tree_ok, c.tree_ok);
        EXPECT_EQ(TextsOf(catalogue.tree), c.tree);
        EXPECT_EQ(catalogue.common_pings, c.common);
        EXPECT_EQ(catalogue.selected_pings, c.selected);
        EXPECT_EQ(LinesOf(catalogue.personal_pings), c.personal);
        EXPECT_EQ(LinesOf(catalogue.all_sites), c.sites);
    }
}

// A file in the written form has its site list split in one pass, which also looks for
// the list's end; any other file is read the slow way. Both ways give the same lists: each
// site list here is loaded from a file in the written order and from one with the list
// first, and must come back as expected from both.
TEST(CatalogueFile, TheSiteListReadsAlikeInEitherOrderOfTheSections) {
    const std::string rest = Section(kTreeSection, kTreeText) + Section(kCommonPingSection, kCommon) +
                             Section(kSelectedPingSection, kSelected) +
                             Section(kPersonalPingSection, JoinCrLf(kPersonal));
    const std::string start = "<!--\tBlogList\t-->";
    const std::string end = "<!--/\tBlogList\t-->";
    const std::string lead = Sjis("表").substr(0, 1);
    struct Case {
        const char* name;
        std::string content;  // between the list's markers
        Lines sites;
    } const cases[] = {
        {"empty", "", {}},
        {"line breaks only", "\r\n\r\n", {}},
        {"empty lines at the ends and inside", "\r\n\r\nA\r\n\r\nB\r\n\r\n", {"A", "", "B"}},
        {"no line break before the end", "A\r\nB", {"A", "B"}},
        {"an end marker inside a line ends the list", "A\r\nB" + end + "C\r\n", {"A", "B"}},
        {"other markers and '<' are text",
         "a<b\r\n<c\r\n<!--/x-->\r\n" + start + "\r\n<\r\n",
         {"a<b", "<c", "<!--/x-->", start, "<"}},
        {"an end marker on a lead byte is no marker",
         "A" + lead + end + "B\r\nC\r\n",
         {"A" + lead + end + "B", "C"}},
        {"after two lead bytes it is", "A" + lead + lead + end + "B\r\n", {"A" + lead + lead}},
        {"a lone LF", "A\nB\r\nC\r\n", {"A", "B", "C"}},
        {"a lone CR ends the text of its line", "A\rx\nB\r\n", {"A", "B"}},
        {"a Ctrl-Z",
         "A\x1a"
         "B\r\n",
         {"AB"}},
        {"Japanese titles", Sjis("お弁当\tソフト\r\n能\r\n"), {Sjis("お弁当\tソフト"), Sjis("能")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = start + c.content + end;
        for (const std::string& file : {rest + list + "\r\n", list + rest + "\r\n"}) {
            TempDir dir;
            WriteBytes(dir.File("Blogs.dat"), file);
            Catalogue catalogue;
            FillWithOldState(catalogue);
            EXPECT_FALSE(LoadCatalogueReporting(dir.File("Blogs.dat"), catalogue).Damaged());
            EXPECT_EQ(LinesOf(catalogue.all_sites), c.sites);
            EXPECT_EQ(TextsOf(catalogue.tree), kTreeTexts);
            EXPECT_EQ(catalogue.common_pings, kCommon);
            EXPECT_EQ(catalogue.selected_pings, kSelected);
            EXPECT_EQ(LinesOf(catalogue.personal_pings), kPersonal);
        }
    }
}

TEST(CatalogueFile, SavedFileLayout) {
    // A new catalogue with no sites: every section in order, the ping lists as typed,
    // with LF breaks made CR LF, and one CR LF at the very end.
    Catalogue c;
    c.common_pings = "http://c1/\nhttp://c2/";
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    ASSERT_TRUE(SaveCatalogue(path, c));
    EXPECT_EQ(ReadBytes(path), "<!--\tTree\t-->6 7 -1 5 0 -1 \r\n" + Sjis("すべてのサイト") + "\r\n\t" +
                                   Sjis("未分類") +
                                   "\r\n<!--/\tTree\t--><!--\tCommonPing\t-->http://c1/\r\nhttp://c2/"
                                   "<!--/\tCommonPing\t--><!--\tSelectedPing\t--><!--/\tSelectedPing\t-->"
                                   "<!--\tPersonalPing\t--><!--/\tPersonalPing\t--><!--\tBlogList\t-->"
                                   "<!--/\tBlogList\t-->\r\n");
    // ... and it loads with no sites, not with one empty site.
    Catalogue loaded;
    FillWithOldState(loaded);
    ASSERT_TRUE(LoadCatalogue(path, loaded));
    EXPECT_EQ(loaded.all_sites.Count(), 0);
    EXPECT_EQ(loaded.personal_pings.Count(), 0);
    EXPECT_EQ(loaded.common_pings, "http://c1/\r\nhttp://c2/");
}

TEST(CatalogueFile, EmptyTreeIsReplacedByTheDefaultTreeNextTime) {
    Catalogue c;
    c.tree.Clear();
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    ASSERT_TRUE(SaveCatalogue(path, c));
    EXPECT_THAT(ReadBytes(path), HasSubstr("<!--\tTree\t-->\r\n<!--/\tTree\t-->"));
    Catalogue next;  // starts with the tree of a new installation
    bool tree_ok = false;
    ASSERT_TRUE(LoadCatalogue(path, next, &tree_ok));
    EXPECT_TRUE(tree_ok);
    EXPECT_EQ(SaveTreeToText(next.tree), SaveTreeToText(CategoryTree::Default()));
}

TEST(CatalogueFile, StrayNulByteCutsNothingOff) {
    using namespace std::string_literals;
    Catalogue c;
    c.common_pings = "http://c1/\0\r\nhttp://c2/"s;
    c.all_sites.Add("a\0b\thttp://a/\t\t\t\t\t\t\t"s);
    c.all_sites.Add("c\thttp://c/\t\t\t\t\t\t\t");
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    ASSERT_TRUE(SaveCatalogue(path, c));
    Catalogue loaded;
    ASSERT_TRUE(LoadCatalogue(path, loaded));
    EXPECT_EQ(loaded.common_pings, "http://c1/\r\nhttp://c2/");
    EXPECT_EQ(LinesOf(loaded.all_sites),
              (Lines{"ab\thttp://a/\t\t\t\t\t\t\t", "c\thttp://c/\t\t\t\t\t\t\t"}));
}

TEST(CatalogueFile, FailedSaveReportsWhyAndKeepsTheOldFile) {
    Catalogue c;
    ASSERT_TRUE(LoadCatalogue(kFixture, c));
    for (int i = 0; i < 2000; ++i) c.all_sites.Add(kSites[0]);
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    const std::string old_bytes = ReadBytes(kFixture);
    WriteBytes(path, old_bytes);
    WriteBytes(dir.File("plain"), "x");

    std::string error;
    {
        test::FileSizeLimit limit(4096);
        EXPECT_FALSE(SaveCatalogue(path, c, &error));
    }
    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_THAT(error, HasSubstr("File too large"));
    EXPECT_EQ(ReadBytes(path), old_bytes);
    // The old file, whole, is also kept as the backup; the failed new one left nothing.
    EXPECT_EQ(dir.Entries(), (Lines{"Blogs.dat", "Blogs.dat.bak", "plain"}));
    EXPECT_EQ(ReadBytes(path + ".bak"), old_bytes);

    error.clear();
    EXPECT_FALSE(SaveCatalogue(dir.File("plain/Blogs.dat"), c, &error));
    EXPECT_THAT(error, HasSubstr("Not a directory"));
    error.clear();
    EXPECT_FALSE(SaveCatalogue(dir.path(), c, &error));
    EXPECT_THAT(error, HasSubstr("Is a directory"));
}

TEST(CatalogueFile, ExportAndImport) {
    TempDir dir;
    const std::string exported = dir.File("sites.txt");
    LightStrings sites("\t");
    for (const auto& line : kSites) sites.Add(line);
    ASSERT_EQ(ExportSiteList(exported, sites), "");
    EXPECT_EQ(ReadBytes(exported),
              "<!--\tSendPingsSiteList\t-->" + JoinCrLf(kSites) + "<!--/\tSendPingsSiteList\t-->\r\n");

    // Importing replaces the whole list and touches nothing else.
    LightStrings imported("\t");
    imported.Add("old\thttp://old/\t\t\t\t\t\t\t");
    imported.Add("old2\thttp://old2/\t\t\t\t\t\t\t");
    ASSERT_EQ(ImportSiteList(exported, imported), "");
    EXPECT_EQ(LinesOf(imported), kSites);

    // The explanation first, then the system's reason on its own line.
    const struct {
        std::string path;
        int reason;
    } failures[] = {{dir.path(), EISDIR}, {dir.File("none/sites.txt"), ENOENT}};
    for (const auto& f : failures) {
        const std::string error = ExportSiteList(f.path, sites);
        EXPECT_EQ(error.rfind(Sjis("エクスポートに失敗しました") + "\r\n", 0), 0u) << error;
        EXPECT_NE(error.find(std::strerror(f.reason)), std::string::npos) << error;
    }
}

TEST(CatalogueFile, ImportRefusals) {
    const std::string not_site_data = Sjis("サイトデータファイルではありません");
    const std::string no_sites = Sjis("サイトデータが存在しません");
    struct Case {
        const char* name;
        std::string file;  // the bytes of the chosen file
        std::string message;
        Lines sites;
    } const cases[] = {
        {"catalogue file", ReadBytes(kFixture), not_site_data, {"old"}},
        {"load error sentinel as text", "#FileLoadError#", not_site_data, {"old"}},
        {"nothing between the markers", Section(kSiteListExportSection, ""), no_sites, {"old"}},
        {"only blank lines and spaces",
         Section(kSiteListExportSection, Sjis("\r\n \r\n　\r\n")),
         no_sites,
         {"old"}},
        {"end marker missing", "<!--\tSendPingsSiteList\t-->a\r\n", no_sites, {"old"}},
        {"blank lines around the sites are dropped",
         "x" + Section(kSiteListExportSection, "\r\n\r\na\r\n\r\nb\r\n\r\n"),
         "",
         {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("import.txt");
        WriteBytes(path, c.file);
        LightStrings sites("\t");
        sites.Add("old");
        EXPECT_EQ(ImportSiteList(path, sites), c.message);
        EXPECT_EQ(LinesOf(sites), c.sites);
    }

    TempDir dir;
    LightStrings sites("\t");
    sites.Add("old");
    EXPECT_EQ(ImportSiteList(dir.File("missing.txt"), sites), Sjis("ファイルが存在しません"));
    // A file that exists but cannot be read.
    EXPECT_EQ(ImportSiteList("/proc/self/mem", sites), not_site_data);
    EXPECT_EQ(LinesOf(sites), Lines{"old"});
}

TEST(CatalogueFile, CtrlZAndCutCharactersAreNotWrittenWhereTheyWouldLoseSections) {
    using namespace std::string_literals;
    Catalogue c;
    AddCategory(c.tree, "Ctrl\x1aZ");
    // Ctrl-Z and NUL anywhere; the lead byte of a cut character at the end of a ping
    // list, where it would take the '<' of the end marker for its second half.
    c.common_pings = "http://c1/\x1a\r\nhttp://c2/" + Sjis("ソ").substr(0, 1);
    c.selected_pings = "http://s1/\x1a\x81\x1a";
    c.personal_pings.Add("http://a/\thttp://p/\x1a");
    c.all_sites.Add("a\x1a\thttp://a/\t\t\t\t\t\t\t");
    c.all_sites.Add("b\0\thttp://b/\t\t\t\t\t\t\t"s);
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    ASSERT_TRUE(SaveCatalogue(path, c));
    EXPECT_EQ(ReadBytes(path).find_first_of("\x1a\0"s), std::string::npos);

    Catalogue loaded;
    const CatalogueLoadReport report = LoadCatalogueReporting(path, loaded);
    EXPECT_FALSE(report.Damaged());
    EXPECT_EQ(TextsOf(loaded.tree), (Lines{Sjis("すべてのサイト"), Sjis("未分類"), "CtrlZ"}));
    EXPECT_EQ(loaded.common_pings, "http://c1/\r\nhttp://c2/");
    EXPECT_EQ(loaded.selected_pings, "http://s1/");
    EXPECT_EQ(LinesOf(loaded.personal_pings), Lines{"http://a/\thttp://p/"});
    EXPECT_EQ(LinesOf(loaded.all_sites), (Lines{"a\thttp://a/\t\t\t\t\t\t\t", "b\thttp://b/\t\t\t\t\t\t\t"}));
}

// Found by fuzzing: a ping list holding the markers of other sections (pasted, or left in
// it by a damaged file) took the saved file apart at the next load.
TEST(CatalogueFile, SectionMarkersInsideAFieldAreBroken) {
    Catalogue c;
    c.common_pings = "http://a/<!--\tBlogList\t-->x<!--/\tTree\t-->";
    c.all_sites.Add("<!--/\tBlogList\t-->\thttp://b/\t\t\t\t\t\t\t");
    c.selected_pings = "<!-- comment --><!--\tOther\t-->";
    Catalogue loaded;
    SaveAndLoadBack(c, loaded);
    EXPECT_EQ(loaded.common_pings, "http://a/<!--BlogList\t-->x<!--/Tree\t-->");
    EXPECT_EQ(loaded.selected_pings, "<!-- comment --><!--\tOther\t-->");
    EXPECT_EQ(LinesOf(loaded.all_sites), Lines{"<!--/BlogList\t-->\thttp://b/\t\t\t\t\t\t\t"});
}

// Found by fuzzing: a site list that begins with a NUL byte loads as one empty site,
// which the next save wrote as an empty line and the next load trimmed away.
TEST(CatalogueFile, EmptyListLinesAreNotWritten) {
    const std::string site = "s\thttp://s/\t\t\t\t\t\t\t";
    Catalogue c;
    c.all_sites.Add("");
    c.all_sites.Add(site);
    c.all_sites.Add("");
    c.all_sites.Add(site);
    c.personal_pings.Add("");
    TempDir dir;
    ASSERT_TRUE(SaveCatalogue(dir.File("first.dat"), c));
    EXPECT_THAT(ReadBytes(dir.File("first.dat")),
                HasSubstr("<!--\tPersonalPing\t--><!--/\tPersonalPing\t--><!--\tBlogList\t-->" + site +
                          "\r\n" + site + "\r\n<!--/\tBlogList\t-->"));
    Catalogue loaded;
    ASSERT_TRUE(LoadCatalogue(dir.File("first.dat"), loaded));
    EXPECT_EQ(LinesOf(loaded.all_sites), (Lines{site, site}));
    ASSERT_TRUE(SaveCatalogue(dir.File("second.dat"), loaded));
    EXPECT_EQ(ReadBytes(dir.File("second.dat")), ReadBytes(dir.File("first.dat")));
}

// Found by fuzzing: a ping list whose NUL bytes stood next to a line break lost them at
// the save, which bared a CR LF at an end of the section; the next load trimmed it off,
// so the second save wrote other bytes than the first.
TEST(CatalogueFile, APingListSavesAsItLoadsBack) {
    using namespace std::string_literals;
    const std::string start = "<!--\tCommonPing\t-->";
    const std::string end = "<!--/\tCommonPing\t-->";
    const struct {
        const char* what;
        std::string file;
        std::string common_after_save;
    } cases[] = {
        {"NUL after the last break", start + "h\r\n\0"s + end, "h"},
        {"NUL before the first break", start + "\0\r\nh"s + end, "h"},
        {"NUL among breaks at both ends", start + "\0\r\n\0\r\nh\r\ni\r\n\0"s + end, "h\r\ni"},
        {"cut character after the last break", start + "h\r\n\x81\0"s + end, "h"},
        {"lone LF and Ctrl-Z", start + "h\n\x1a\0"s + end, "h"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        WriteBytes(dir.File("input.dat"), row.file);
        Catalogue input;
        LoadCatalogueReporting(dir.File("input.dat"), input);
        Catalogue loaded;
        SaveAndLoadBack(input, loaded);
        EXPECT_EQ(loaded.common_pings, row.common_after_save);
    }
}

// What the program itself puts in the lists is written in the same form: breaks of any
// kind become CR LF, none is left at the ends, and a site line of nothing but NUL bytes
// is no line at all.
TEST(CatalogueFile, ListsSetByTheProgramSaveAsTheyLoadBack) {
    using namespace std::string_literals;
    Catalogue c;
    c.common_pings = "\r\r\na\rb\nc\n\r";
    c.selected_pings = "\n\0\n\x81"s;
    c.all_sites.Add("\0\0"s);
    c.all_sites.Add("s\thttp://s/\t\t\t\t\t\t\t");
    c.all_sites.Add("\x1a");
    Catalogue loaded;
    SaveAndLoadBack(c, loaded);
    EXPECT_EQ(loaded.common_pings, "a\r\nb\r\nc");
    EXPECT_EQ(loaded.selected_pings, "");
    EXPECT_EQ(LinesOf(loaded.all_sites), Lines{"s\thttp://s/\t\t\t\t\t\t\t"});
}

TEST(CatalogueFile, LoadReportsWhatWasDamaged) {
    const std::string whole = ReadBytes(kFixture);
    const std::string common = Section(kCommonPingSection, kCommon);
    struct Case {
        const char* name;
        std::string file;
        bool not_a_catalogue;
        Lines missing;
        Lines unclosed;
        bool tree_unreadable;
    } const cases[] = {
        {"whole file", whole, false, {}, {}, false},
        {"cut short", whole.substr(0, 700), false, {}, {"BlogList"}, false},
        {"cut in the tree",
         whole.substr(0, 40),
         false,
         {"CommonPing", "SelectedPing", "PersonalPing", "BlogList"},
         {"Tree"},
         false},
        {"random bytes", "\x93\xfa\x96{\x8c\xea\r\n\x01\x02garbage", true, {}, {}, false},
        {"empty file", "", true, {}, {}, false},
        {"only the common list",
         common,
         false,
         {"Tree", "SelectedPing", "PersonalPing", "BlogList"},
         {},
         false},
        {"end marker before start", "<!--/\tTree\t-->" + whole, false, {}, {"Tree"}, false},
        {"tree two levels too deep",
         std::string(whole).replace(whole.find("\t" + Sjis("日記")), 1, "\t\t\t"),
         false,
         {},
         {},
         true},
        // A list of an older version that ends in a cut character swallowed its end marker.
        {"end marker after a lone lead byte",
         std::string(whole).insert(whole.find("<!--/\tCommonPing"), "\x81"),
         false,
         {},
         {"CommonPing"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("Blogs.dat");
        WriteBytes(path, c.file);
        Catalogue catalogue;
        const CatalogueLoadReport report = LoadCatalogueReporting(path, catalogue);
        EXPECT_TRUE(report.found);
        EXPECT_EQ(report.error, "");
        EXPECT_EQ(report.not_a_catalogue, c.not_a_catalogue);
        EXPECT_EQ(report.missing_sections, c.missing);
        EXPECT_EQ(report.unclosed_sections, c.unclosed);
        EXPECT_EQ(report.tree_unreadable, c.tree_unreadable);
        EXPECT_EQ(report.Damaged(),
                  c.not_a_catalogue || !c.missing.empty() || !c.unclosed.empty() || c.tree_unreadable);
    }
}

TEST(CatalogueFile, LoadReportForNoFileAndForAFolder) {
    TempDir dir;
    Catalogue c;
    CatalogueLoadReport report = LoadCatalogueReporting(dir.File("Blogs.dat"), c);
    EXPECT_FALSE(report.found);
    EXPECT_FALSE(report.Damaged());
    report = LoadCatalogueReporting(dir.path(), c);
    EXPECT_TRUE(report.found);
    EXPECT_THAT(report.error, HasSubstr("Is a directory"));
}

TEST(CatalogueFile, DamagedFileIsCopiedAsideWithTheTimeInItsName) {
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    WriteBytes(path, "cut <!--\tTree\t-->");
    const std::time_t now = 1'781'600'000;  // 2026-06-16 08:53:20 UTC
    std::string error;
    EXPECT_EQ(KeepDamagedCopy(path, now, &error), path + ".damaged-20260616-175320");
    EXPECT_EQ(KeepDamagedCopy(path, now, &error), path + ".damaged-20260616-175320-2");
    EXPECT_EQ(ReadBytes(path + ".damaged-20260616-175320"), "cut <!--\tTree\t-->");
    EXPECT_EQ(ReadBytes(path), "cut <!--\tTree\t-->");
    EXPECT_EQ(KeepDamagedCopy(dir.File("missing"), now, &error), "");
    EXPECT_THAT(error, HasSubstr("No such file"));

    CatalogueLoadReport report;
    report.unclosed_sections = {"BlogList"};
    report.tree_unreadable = true;
    EXPECT_EQ(CatalogueDamageMessage(report, "/data/Blogs.dat.damaged-1", ""),
              Sjis("データファイルが壊れていたため、読み取れた部分だけを読み込みました。\r\n"
                   "・サイトリストの部分が途中で切れています\r\n・カテゴリーツリーを読み取れません\r\n\r\n"
                   "元のファイルは次の名前で残してあります。\r\n/data/Blogs.dat.damaged-1"));
    EXPECT_THAT(CatalogueDamageMessage(report, "", "disk full"), HasSubstr("\r\ndisk full"));
}

TEST(CatalogueFile, SaveKeepsThePreviousWholeFileAndSkipsAnUnchangedOne) {
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    Catalogue c;
    ASSERT_TRUE(LoadCatalogue(kFixture, c));
    ASSERT_TRUE(SaveCatalogue(path, c));
    EXPECT_EQ(dir.Entries(), Lines{"Blogs.dat"});  // nothing before it to keep
    const std::string first = ReadBytes(path);

    // Saving the same catalogue again writes nothing, and keeps no copy of itself.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(SaveCatalogue(path, c));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir.Entries(), Lines{"Blogs.dat"});

    c.all_sites.Delete(0);
    ASSERT_TRUE(SaveCatalogue(path, c));
    EXPECT_EQ(ReadBytes(path + ".bak"), first);
    const std::string second = ReadBytes(path);
    c.all_sites.Delete(0);
    ASSERT_TRUE(SaveCatalogue(path, c));
    EXPECT_EQ(ReadBytes(path + ".bak"), second);

    // A damaged file is no good copy to keep: the one before it stays.
    WriteBytes(path, second.substr(0, 100));
    ASSERT_TRUE(SaveCatalogue(path, c));
    EXPECT_EQ(ReadBytes(path + ".bak"), second);
}

// A save that remembers what it wrote skips the next one only while neither the catalogue
// nor the file changed: every change below must reach the file.
TEST(CatalogueFile, ARememberedSaveStillWritesEveryChange) {
    struct Case {
        const char* what;
        std::function<void(Catalogue&, const std::string& path)> change;
    };
    const Case cases[] = {
        {"a site edited", [](Catalogue& c, const std::string&) { c.all_sites.Put(0, "http://edited/\tx"); }},
        {"a site removed", [](Catalogue& c, const std::string&) { c.all_sites.Delete(0); }},
        {"a personal list set",
         [](Catalogue& c, const std::string&) { c.personal_pings.SetValue("http://a/", "http://p/"); }},
        {"a category renamed",
         [](Catalogue& c, const std::string&) { c.tree.Find(c.tree.Nodes()[0].id)->text = "x"; }},
        {"a common server added",
         [](Catalogue& c, const std::string&) { c.common_pings += "\r\nhttp://new/"; }},
        {"a selected server removed", [](Catalogue& c, const std::string&) { c.selected_pings.clear(); }},
        {"the file cut by another program",
         [](Catalogue&, const std::string& path) { WriteBytes(path, ReadBytes(path).substr(0, 50)); }},
        {"the file replaced, same size",
         [](Catalogue&, const std::string& path) {
             std::string bytes = ReadBytes(path);
             bytes[bytes.size() / 2] ^= 1;
             WriteBytes(path + ".new", bytes);
             ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         }},
        {"the file removed", [](Catalogue&, const std::string& path) { std::filesystem::remove(path); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        const std::string path = dir.File("Blogs.dat");
        Catalogue c;
        ASSERT_TRUE(LoadCatalogue(kFixture, c));
        CatalogueSaveMemo memo;
        ASSERT_TRUE(SaveCatalogue(path, c, nullptr, &memo));
        ASSERT_TRUE(memo.valid);
        test.change(c, path);
        ASSERT_TRUE(SaveCatalogue(path, c, nullptr, &memo));
        ASSERT_TRUE(SaveCatalogue(dir.File("truth.dat"), c));
        EXPECT_EQ(ReadBytes(path), ReadBytes(dir.File("truth.dat")));
        EXPECT_TRUE(CatalogueFileMatches(path, c));
    }
}

TEST(CatalogueFile, AFileHoldingTheCatalogueIsRememberedAndAnUnchangedSaveWritesNothing) {
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    Catalogue c;
    ASSERT_TRUE(LoadCatalogue(kFixture, c));
    EXPECT_FALSE(CatalogueFileMatches(path, c));  // no file yet
    ASSERT_TRUE(SaveCatalogue(path, c));

    Catalogue loaded;
    ASSERT_TRUE(LoadCatalogue(path, loaded));
    CatalogueSaveMemo memo;
    ASSERT_TRUE(CatalogueFileMatches(path, loaded, &memo));
    EXPECT_TRUE(memo.valid);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(SaveCatalogue(path, loaded, nullptr, &memo));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir.Entries(), Lines{"Blogs.dat"});

    // The memo is of that file: a save elsewhere writes.
    ASSERT_TRUE(SaveCatalogue(dir.File("other.dat"), loaded, nullptr, &memo));
    EXPECT_EQ(ReadBytes(dir.File("other.dat")), ReadBytes(path));

    // A file that does not hold the catalogue is not remembered.
    loaded.all_sites.Delete(0);
    CatalogueSaveMemo other;
    EXPECT_FALSE(CatalogueFileMatches(path, loaded, &other));
    EXPECT_FALSE(other.valid);
}

}  // namespace
}  // namespace zq
