// The catalogue is read in two forms: the window loads the whole of it, while the command
// line's send takes its server lists and the site it pings straight from the file's text.
// One table of files goes through both, so the two forms cannot drift apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "cli/catalogue_access.h"
#include "core/text/mb_string.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

// The saved catalogue that most rows start from, read as bytes and changed in memory per row.
const std::string kFixture = std::string(ZQ_FIXTURE_DIR) + "/catalogue.dat";

// The text is taken by value, so the fixture string a row passes in stays as it is for the rows
// after it.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    return ReplaceAll(text, from, to);
}

// A file of the saved form with the given lists.
std::string Saved(const std::string& common, const std::string& personal,
                  const std::vector<std::string>& sites) {
    // Builds the sections in a fixed order: an empty Tree, the common list, one fixed selected
    // server, the personal list, then the site list with a CR LF after each site line.
    std::string text = "<!--\tTree\t-->\r\n<!--/\tTree\t-->";
    text += "<!--\tCommonPing\t-->" + common + "<!--/\tCommonPing\t-->";
    text += "<!--\tSelectedPing\t-->http://s.example/<!--/\tSelectedPing\t-->";
    text += "<!--\tPersonalPing\t-->" + personal + "<!--/\tPersonalPing\t-->";
    text += "<!--\tBlogList\t-->";
    for (const std::string& site : sites) text += site + "\r\n";
    return text + "<!--/\tBlogList\t-->";
}

// The seven TABs after the URL leave every later field of the site line empty, nine fields in all.
std::string Site(const std::string& title, const std::string& url) {
    return title + "\t" + url + "\t\t\t\t\t\t\t";
}

TEST(CatalogueForms, TheSendsReadingOfTheTextAgreesWithTheWholeCatalogue) {
    const std::string fixture = test::ReadBytes(kFixture);
    const struct {
        const char* what;
        std::string file;
    } rows[] = {
        {"the fixture as saved", fixture},
        {"LF line ends", Replaced(fixture, "\r\n", "\n")},
        {"blank lines around every list",
         Replaced(Replaced(fixture, "\t-->", "\t-->\r\n\r\n"), "<!--/", "\r\n\r\n<!--/")},
        {"a Ctrl-Z typed into a list", Replaced(fixture, "http://b.example.jp/", "http://b.exa\x1ample.jp/")},
        {"a site line that holds another site's URL",
         Saved("http://c.example/", "",
               {Site("see http://a.example/", "http://a.example/b/"), Site("a", "http://a.example/")})},
        {"the same URL twice, and once in another letter case",
         Saved("", "",
               {Site("one", "http://a.example/"), Site("two", "http://a.example/"),
                Site("three", "http://A.example/")})},
        {"personal lists in another letter case",
         Saved("", "HTTP://A.example/\thttp://p.example/\r\nhttp://b.example/\thttp://q.example/",
               {Site("a", "http://a.example/"), Site("b", "http://B.example/")})},
        {"sections out of order", "<!--\tBlogList\t-->" + Site("a", "http://a.example/") +
                                      "<!--/\tBlogList\t-->" +
                                      "<!--\tCommonPing\t-->http://c.example/<!--/\tCommonPing\t-->"},
        {"a site list that is never closed",
         "<!--\tCommonPing\t-->http://c.example/<!--/\tCommonPing\t--><!--\tBlogList\t-->" +
             Site("a", "http://a.example/")},
        {"end markers before their start markers",
         std::string("<!--/\tCommonPing\t--><!--\tCommonPing\t-->http://c.example/") +
             "<!--/\tBlogList\t--><!--\tBlogList\t-->" + Site("a", "http://a.example/")},
        {"an empty file", ""},
    };
    // Each row is written as Blogs.dat in a fresh folder, then read both by LoadCatalogue and by
    // the send's SendSource, so both forms see the same bytes.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const std::string path = dir.File("Blogs.dat");
        test::WriteBytes(path, row.file);
        Catalogue whole;
        LoadCatalogue(path, whole);
        const cli::SendSource source(path);

        EXPECT_EQ(source.CommonPings(), whole.common_pings);
        EXPECT_EQ(source.SelectedPings(), whole.selected_pings);
        // The fixed probes cover letter case, a URL in no list and the empty URL. Every catalogued
        // site's URL and every personal list's key are added after them, so lookups are compared
        // on URLs that are present as well as absent.
        std::vector<std::string> urls = {"http://a.example/", "http://A.example/",       "http://b.example/",
                                         "http://B.example/", "http://missing.example/", ""};
        for (int i = 0; i < whole.all_sites.Count(); ++i)
            urls.push_back(ParseSiteLine(whole.all_sites.Get(i)).Url);
        for (int i = 0; i < whole.personal_pings.Count(); ++i) {
            const std::string line = whole.personal_pings.Get(i);
            // A personal list line is keyed by the text before its first TAB; with no TAB, find
            // gives npos and substr takes the whole line.
            urls.push_back(line.substr(0, line.find('\t')));
        }
        for (const std::string& url : urls) {
            EXPECT_EQ(source.PersonalPings(url), whole.personal_pings.GetValue(url)) << url;
            // What the whole catalogue would answer: nullopt when IndexOfSite finds nothing (a
            // negative index), otherwise the parsed line at that index.
            const int index = IndexOfSite(whole.all_sites, url);
            const std::optional<SiteRecord> expected =
                index < 0 ? std::nullopt : std::optional(ParseSiteLine(whole.all_sites.Get(index)));
            EXPECT_EQ(source.FindSite(url), expected) << url;
        }
    }
}

// Without a file both forms give an empty catalogue.
TEST(CatalogueForms, NoFileIsAnEmptyCatalogueInBothForms) {
    test::TempDir dir;
    const cli::SendSource source(dir.File("Blogs.dat"));
    EXPECT_EQ(source.CommonPings(), "");
    EXPECT_EQ(source.SelectedPings(), "");
    EXPECT_EQ(source.FindSite("http://a.example/"), std::nullopt);
    Catalogue whole;
    // A missing file makes LoadCatalogue report failure, yet what it leaves behind is still an
    // empty catalogue, matching the send's form.
    EXPECT_FALSE(LoadCatalogue(dir.File("Blogs.dat"), whole));
    EXPECT_EQ(whole.common_pings, "");
    EXPECT_EQ(whole.all_sites.Count(), 0);
}

}  // namespace
}  // namespace zq
