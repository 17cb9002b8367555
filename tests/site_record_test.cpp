#include "catalogue/site_record.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"

namespace zq {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

Lines LinesOf(const LightStrings& list) {
    Lines lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
    return lines;
}

void SetLines(LightStrings& list, const Lines& lines) {
    list.Clear();
    for (const auto& line : lines) list.Add(line);
}

SiteRecord Record(std::string title, std::string url, std::string category = "",
                  std::string head_check = "") {
    SiteRecord r;
    r.Title = std::move(title);
    r.Url = std::move(url);
    r.Category = std::move(category);
    r.HeadCheck = std::move(head_check);
    return r;
}

TEST(SiteRecord, ParseSiteLine) {
    // 'ソ' = 0x83 0x5C; a lead byte right before a TAB swallows it as its trail byte.
    struct Case {
        const char* name;
        std::string line;
        SiteRecord record;
        std::string rest;
    } const cases[] = {
        {"empty line", "", {}, ""},
        {"two fields", "a\tb", Record("a", "b"), ""},
        {"all nine fields",
         "t\tu\tp\tr\tl\tc\trss\th\tSkip",
         {"t", "u", "p", "r", "l", "c", "rss", "h", "Skip"},
         ""},
        {"eleven fields: the rest after the ninth TAB",
         "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
         "10\t11"},
        {"trailing TAB after the ninth field",
         "1\t2\t3\t4\t5\t6\t7\t8\t9\t",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
         ""},
        {"eight TABs only", "\t\t\t\t\t\t\t\t", {}, ""},
        {"Japanese fields", Sjis("ソフト日記\thttp://x.jp/\t\t\t\t未分類"),
         Record(Sjis("ソフト日記"), "http://x.jp/", Sjis("未分類")), ""},
        {"TAB as the trail byte of a lead byte", "\x81\tb\tc", Record("\x81\tb", "c"), ""},
        {"two lead bytes, then a TAB that separates", "\x81\x81\tb", Record("\x81\x81", "b"), ""},
        {"lead byte at the end of the line", "a\t\x81", Record("a", "\x81"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rest = "old";
        EXPECT_EQ(ParseSiteLine(c.line, &rest), c.record);
        EXPECT_EQ(rest, c.rest);
    }
}

// The line is cut as nine CutToken(line, TAB) calls cut it, whatever the bytes: checked on
// random lines of TABs, lead bytes, trail-looking bytes and letters.
TEST(SiteRecord, ParseSiteLineCutsLikeCutToken) {
    const char alphabet[] = {'\t', '\t', 'a', '\\', '\x81', '\x83', '\x5c', '\xe0', '\xfc', '\x40', ' '};
    std::mt19937 random(20240517);
    for (int n = 0; n < 5000; ++n) {
        std::string line;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) line += alphabet[random() % sizeof alphabet];
        std::string text = line;
        std::vector<std::string> tokens;
        for (int i = 0; i < kSiteFieldCount; ++i) tokens.push_back(CutToken(text, "\t"));
        std::string rest;
        const SiteRecord r = ParseSiteLine(line, &rest);
        const std::vector<std::string> fields = {r.Title,    r.Url,    r.LastPing, r.Registered, r.LastUpdate,
                                                 r.Category, r.RssUrl, r.HeadDate, r.HeadCheck};
        ASSERT_EQ(fields, tokens) << testing::PrintToString(line);
        ASSERT_EQ(rest, text) << testing::PrintToString(line);
    }
}

TEST(SiteRecord, FormatSiteLine) {
    EXPECT_EQ(FormatSiteLine({}), "\t\t\t\t\t\t\t\t");
    EXPECT_EQ(FormatSiteLine(Record("", "http://a.jp/")), "\thttp://a.jp/\t\t\t\t\t\t\t");
    EXPECT_EQ(FormatSiteLine({"t", "u", "p", "r", "l", "c", "rss", "h", "Skip"}),
              "t\tu\tp\tr\tl\tc\trss\th\tSkip");
    // Storing an eleven-field line again drops the two extra fields.
    EXPECT_EQ(FormatSiteLine(ParseSiteLine("1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11")),
              "1\t2\t3\t4\t5\t6\t7\t8\t9");
}

TEST(SiteRecord, RowCellsAreInDisplayOrder) {
    const SiteListCells cells = SiteListRowCells(
        0, "Title\tUrl\tLastPing\tRegistered\tLastUpdate\tCategory\tRssUrl\tHeadDate\tHeadCheck");
    EXPECT_EQ(cells, (SiteListCells{"1", "Title", "Url", "LastPing", "LastUpdate", "HeadDate", "Category",
                                    "Registered", "RssUrl", "HeadCheck"}));
    EXPECT_EQ(SiteListRowCells(41, "a"), (SiteListCells{"42", "a", "", "", "", "", "", "", "", ""}));
}

class SiteList : public testing::Test {
protected:
    LightStrings all_{"\t"};
    LightStrings shown_{"\t"};
    LightStrings personal_{"\t"};
};

TEST_F(SiteList, FillCategorySites) {
    // 'A' has a tree node, 'B' does not; the site lines are stored short, long and exact,
    // and the view shows each in its nine-field form.
    SetLines(all_, {
                       "a1\thttp://a1/\t\t\t\tA",
                       "none\thttp://n/",
                       "b\thttp://b/\t\t\t\tB\t\t\t\textra",
                       "a2\thttp://a2/\t\t\t\tA\t\t\t",
                   });
    const std::string a1 = "a1\thttp://a1/\t\t\t\tA\t\t\t";
    const std::string none = "none\thttp://n/\t\t\t\t\t\t\t";
    const std::string b = "b\thttp://b/\t\t\t\tB\t\t\t";
    const std::string a2 = "a2\thttp://a2/\t\t\t\tA\t\t\t";
    struct Case {
        std::string category;
        Lines shown;
    } const cases[] = {
        {AllSitesCategory(), {a1, none, b, a2}},
        {"A", {a1, a2}},
        {UncategorisedCategory(), {none}},
        {"B", {b}},
        {"a", {}},  // exact match only
        {"", {none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Cp932ToUtf8(c.category));
        FillCategorySites(all_, shown_, c.category);
        EXPECT_EQ(LinesOf(shown_), c.shown);
        // Rows are numbered from 1 in every view.
        if (shown_.Count() > 0) {
            EXPECT_EQ(SiteListRowCells(0, shown_.Get(0))[0], "1");
        }
    }
    // From a longer view to a shorter one and back: no line is left over.
    FillCategorySites(all_, shown_, AllSitesCategory());
    FillCategorySites(all_, shown_, "B");
    EXPECT_EQ(LinesOf(shown_), Lines{b});
    FillCategorySites(all_, shown_, "A");
    EXPECT_EQ(LinesOf(shown_), (Lines{a1, a2}));
}

TEST_F(SiteList, UrlsDifferingInCaseAreTwoSitesWithOnePersonalList) {
    SetLines(all_, {FormatSiteLine(Record("lower", "http://a.jp/")),
                    FormatSiteLine(Record("upper", "http://A.jp/"))});
    EXPECT_EQ(IndexOfSiteUrl(all_, "http://a.jp/"), 0);
    EXPECT_EQ(IndexOfSiteUrl(all_, "http://A.jp/"), 1);
    EXPECT_EQ(IndexOfSiteUrl(all_, "http://a.jp"), -1);

    StorePersonalPings(personal_, "http://a.jp/", "http://ping1/\r\nhttp://ping2/");
    EXPECT_EQ(PersonalPingsText(personal_, "http://A.jp/"), "http://ping1/\r\nhttp://ping2/");
    // Storing for the other site replaces the shared entry, under that site's spelling.
    StorePersonalPings(personal_, "http://A.jp/", "http://ping3/");
    EXPECT_EQ(LinesOf(personal_), Lines{"http://A.jp/\thttp://ping3/"});

    ASSERT_TRUE(StampLastPing(all_, "http://A.jp/", "2024/05/17 21:04:33"));
    EXPECT_EQ(ParseSiteLine(all_.Get(0)).LastPing, "");
    EXPECT_EQ(ParseSiteLine(all_.Get(1)).LastPing, "2024/05/17 21:04:33");
    EXPECT_FALSE(StampLastPing(all_, "http://b.jp/", "2024/05/17 21:04:33"));
}

TEST_F(SiteList, DeleteSiteByUrl) {
    const std::string a = FormatSiteLine(Record("a", "http://a.jp/"));
    const std::string a_upper = FormatSiteLine(Record("A", "http://A.jp/"));
    const std::string b = FormatSiteLine(Record("b", "http://b.jp/"));
    struct Case {
        const char* name;
        std::string url;
        Lines sites;
        Lines personal;
    } const cases[] = {
        // The personal entry goes whatever the letter case of its URL; the site only on
        // an exact match.
        {"site and personal entry differing in case", "http://A.jp/", {a, b}, {"http://b.jp/\tp2"}},
        {"exact", "http://a.jp/", {a_upper, b}, {"http://b.jp/\tp2"}},
        {"site without personal entry", "http://b.jp/", {a, a_upper}, {"http://a.jp/\tp1"}},
        {"unknown URL", "http://c.jp/", {a, a_upper, b}, {"http://a.jp/\tp1", "http://b.jp/\tp2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLines(all_, {a, a_upper, b});
        SetLines(personal_, {"http://a.jp/\tp1", "http://b.jp/\tp2"});
        DeleteSiteByUrl(all_, personal_, c.url);
        EXPECT_EQ(LinesOf(all_), c.sites);
        EXPECT_EQ(LinesOf(personal_), c.personal);
    }
}

TEST_F(SiteList, ToggleHeadCheckTwiceGivesBackTheLine) {
    const std::string line = FormatSiteLine({"t", "http://a.jp/", "p", "r", "l", "c", "rss", "h", ""});
    SetLines(all_, {"x\thttp://x/\t\t\t\t\t\t\t", line});
    ASSERT_TRUE(ToggleHeadCheck(all_, "http://a.jp/"));
    EXPECT_EQ(all_.Get(1), FormatSiteLine({"t", "http://a.jp/", "p", "r", "l", "c", "rss", "h", "Skip"}));
    ASSERT_TRUE(ToggleHeadCheck(all_, "http://a.jp/"));
    EXPECT_EQ(all_.Get(1), line);
    // Any non-empty HeadCheck counts as on.
    SetLines(all_, {FormatSiteLine(Record("t", "http://a.jp/", "", "x"))});
    ASSERT_TRUE(ToggleHeadCheck(all_, "http://a.jp/"));
    EXPECT_EQ(all_.Get(0), FormatSiteLine(Record("t", "http://a.jp/")));
    EXPECT_FALSE(ToggleHeadCheck(all_, "http://gone/"));
}

TEST_F(SiteList, UncategoriseSites) {
    SetLines(all_, {"1\tu1\t\t\t\tFoo", "2\tu2\t\t\t\tBar", "3\tu3\t\t\t\tFoo\t\t\t", "4\tu4\t\t\t\tfoo"});
    UncategoriseSites(all_, "Foo");
    EXPECT_EQ(LinesOf(all_),
              (Lines{"1\tu1\t\t\t\t\t\t\t", "2\tu2\t\t\t\tBar", "3\tu3\t\t\t\t\t\t\t", "4\tu4\t\t\t\tfoo"}));
    FillCategorySites(all_, shown_, UncategorisedCategory());
    EXPECT_EQ(LinesOf(shown_), (Lines{"1\tu1\t\t\t\t\t\t\t", "3\tu3\t\t\t\t\t\t\t"}));
    FillCategorySites(all_, shown_, "Foo");
    EXPECT_EQ(shown_.Count(), 0);
}

TEST_F(SiteList, PersonalPingsAreStoredEscapedInOneLine) {
    struct Case {
        const char* name;
        std::string editor;
        std::string stored;  // the item after the URL and TAB
        std::string shown;   // the editor's text when the site is selected again
    } const cases[] = {
        {"lines", "http://p1/\r\nhttp://p2/", "http://p1/##CRLF##http://p2/", "http://p1/\r\nhttp://p2/"},
        {"blank lines at the ends are dropped", "\r\n\r\nhttp://p1/\r\n\r\n", "http://p1/", "http://p1/"},
        {"TAB", "a\tb", "a##TAB##b", "a\tb"},
        {"LF breaks from the editor", "http://p1/\nhttp://p2/\n", "http://p1/##CRLF##http://p2/",
         "http://p1/\r\nhttp://p2/"},
        {"lone CR", "a\rb", "a##CRLF##b", "a\r\nb"},
        {"empty editor keeps an empty entry", "", "", ""},
        {"Japanese", Sjis("ソ\r\n表"), Sjis("ソ##CRLF##表"), Sjis("ソ\r\n表")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        personal_.Clear();
        StorePersonalPings(personal_, "http://site/", c.editor);
        EXPECT_EQ(LinesOf(personal_), Lines{"http://site/\t" + c.stored});
        EXPECT_EQ(PersonalPingsText(personal_, "http://site/"), c.shown);
    }
    EXPECT_EQ(PersonalPingsText(personal_, "http://other/"), "");
}

TEST(SiteRecord, DeleteQuestionFramesTheTitle) {
    EXPECT_EQ(DeleteSiteQuestion(Sjis("日記")), Sjis("選択したサイトを削除しますか？\r\n\r\n[日記]"));
}

}  // namespace
}  // namespace zq
