/*
 * Tests how ping targets are chosen and how queue lines are built and read back. DrawSelectedPings
 * draws distinct trimmed lines from CRLF text, in seeded random order, and pads with empty strings
 * when asked for more lines than exist. ChoosePingTargets joins the common list, the personal list
 * and the drawn lines into the server text. QueueLinesFor turns that text into tab-separated lines
 * of ping URL, site name and site URL, which ParseQueueLine splits again.
 */
#include "ping/ping_targets.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/text/mb_string.h"
#include "ping/ping_queue.h"
#include "platform/code_page.h"

namespace zq {
namespace {

TEST(PingTargets, DrawTakesDistinctTrimmedLines) {
    // A fixed seed makes the 200 rounds draw the same sequence on every run.
    SeedRandom(11);
    const std::string five = "a\r\nb\r\n  c  \r\nd\r\ne\r\n";
    const std::set<std::string> all = {"a", "b", "c", "d", "e"};
    for (int round = 0; round < 200; ++round) {
        const auto two = DrawSelectedPings(five, 2);
        ASSERT_EQ(two.size(), 2u);
        EXPECT_NE(two[0], two[1]);
        EXPECT_TRUE(all.count(two[0]) && all.count(two[1])) << two[0] << "," << two[1];
        // Asking for more than there are draws every server once: the move of the first
        // line to the end never slips a blank line in.
        const auto seven = DrawSelectedPings(five, 7);
        // Five lines exist, so the first five entries hold each once and the two surplus entries
        // are empty strings.
        EXPECT_EQ(std::set<std::string>(seven.begin(), seven.begin() + 5), all);
        EXPECT_EQ(seven[5], "");
        EXPECT_EQ(seven[6], "");
        const auto one = DrawSelectedPings("only", 1);
        EXPECT_EQ(one, std::vector<std::string>{"only"});
    }
    // Asking for zero lines returns an empty list, even from nonempty text.
    EXPECT_TRUE(DrawSelectedPings(five, 0).empty());
}

TEST(PingTargets, OfTwoServersTheSecondIsDrawnSlightlyMoreOften) {
    // The shuffle always swaps two lines (b before a); the move for r > 50 (49 of 100)
    // restores a before b, so b comes first with probability 51/100.
    SeedRandom(3);
    std::map<std::string, int> first;
    const int rounds = 20000;
    for (int i = 0; i < rounds; ++i) ++first[DrawSelectedPings("a\r\nb", 1).at(0)];
    // With 20000 rounds the standard deviation of the share is about sqrt(0.51*0.49/20000) ≈
    // 0.0035, so 0.015 allows roughly four deviations.
    EXPECT_NEAR(first["b"] / double(rounds), 0.51, 0.015);
    EXPECT_EQ(first["a"] + first["b"], rounds);
}

TEST(PingTargets, CommonThenPersonalThenDrawn) {
    SeedRandom(5);
    const auto t = ChoosePingTargets("\r\nhttp://c1\r\n  http://c2 \r\n\r\n", "http://p1##CRLF##http://c1",
                                     "s1\r\ns2\r\ns3\r\ns4\r\ns5", 2);
    EXPECT_EQ(t.common_and_personal, "http://c1\r\n  http://c2 \r\nhttp://p1\r\nhttp://c1\r\n");
    EXPECT_EQ(t.upper_items, (std::vector<std::string>{"http://c1", "http://c2", "http://p1", "http://c1"}));
    EXPECT_EQ(t.selected_items, (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5"}));
    ASSERT_EQ(t.drawn.size(), 2u);
    EXPECT_EQ(t.Servers(), t.common_and_personal + t.drawn[0] + "\r\n" + t.drawn[1] + "\r\n");

    const auto none = ChoosePingTargets("", "", "", 3);
    // Even with every input empty, each of the two lists still contributes one CRLF.
    EXPECT_EQ(none.common_and_personal, "\r\n\r\n");
    EXPECT_TRUE(none.upper_items.empty());
    EXPECT_TRUE(none.drawn.empty());
}

TEST(PingQueue, LinesForServersAndTheirParse) {
    const auto lines =
        QueueLinesFor("http://site", "Site", "\r\n   \r\n  http://a  \r\n\r\nhttp://b\r\nhttp://a");
    EXPECT_EQ(lines, (std::vector<std::string>{"http://a\tSite\thttp://site", "http://b\tSite\thttp://site",
                                               "http://a\tSite\thttp://site"}));
    std::string rest;
    // Fields past the third come back in rest with their tabs between them.
    const auto rec = ParseQueueLine("p\tn\tu\textra\tmore", &rest);
    EXPECT_EQ(rec.PingUrl, "p");
    EXPECT_EQ(rec.SiteName, "n");
    EXPECT_EQ(rec.SiteUrl, "u");
    EXPECT_EQ(rest, "extra\tmore");
    // A line without tabs leaves name and site URL empty.
    const auto short_rec = ParseQueueLine("p");
    EXPECT_EQ(short_rec.SiteName, "");
    EXPECT_EQ(short_rec.SiteUrl, "");
}

TEST(PingQueue, FieldsCannotShiftTheLine) {
    const std::string cut_name = Sjis("日記").substr(0, 3);  // the lead byte of the second character
    struct Case {
        const char* name;
        std::string site_name;
        std::string site_url;
        std::string servers;
        std::vector<std::string> lines;
    } const cases[] = {
        {"TAB inside a server line",
         "Site",
         "http://site",
         "http://a\t/rpc\r\n\t\r\nhttp://b",
         {"http://a/rpc\tSite\thttp://site", "http://b\tSite\thttp://site"}},
        {"TAB in the name and the URL",
         "My\tSite",
         "http://si\tte",
         "http://a",
         {"http://a\tMySite\thttp://site"}},
        {"name ends in a lead byte",
         cut_name,
         "http://site",
         "http://a",
         {"http://a\t" + Sjis("日") + "\thttp://site"}},
        {"whole double-byte name",
         Sjis("日記"),
         "http://site",
         "http://a",
         {"http://a\t" + Sjis("日記") + "\thttp://site"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = QueueLinesFor(c.site_url, c.site_name, c.servers);
        EXPECT_EQ(lines, c.lines);
        for (const auto& line : lines) {
            std::string rest;
            // Reading back each built line must give the site URL whole and nothing left over, so
            // no field moved.
            const auto entry = ParseQueueLine(line, &rest);
            EXPECT_EQ(entry.SiteUrl, "http://site");
            EXPECT_EQ(rest, "");
        }
    }
}

}  // namespace
}  // namespace zq
