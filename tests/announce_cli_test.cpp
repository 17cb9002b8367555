// The command line's announcing: setting up IndexNow for a site.
#include <gtest/gtest.h>

#include "announce/indexnow.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "platform/code_page.h"
#include "platform/data_folder.h"
#include "state/announce_store.h"
#include "state/state_store.h"
#include "support/announce_peers.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

// Runs the built program with its home variable pointed at a fresh temporary folder and the time
// zone fixed, so catalogue and state go to that folder. The working directory is a second,
// separate folder.
class AnnounceCli : public ::testing::Test {
protected:
    test::ProgramResult Run(std::vector<std::string> args) {
        // The program's own path goes in front as the first argument, as a process expects.
        args.insert(args.begin(), ZQ_CLI_PATH);
        return test::RunProgram(args, {{"TAVIMORA_HOME", home_.path()}, {"TZ", "Asia/Tokyo"}},
                                scratch_.path());
    }
    // Catalogues the site, as `indexnow` takes only catalogued sites.
    void CatalogueSite(const std::string& site_url) {
        // A catalogue with the default category tree and one site line, saved under the default
        // catalogue file name inside the same home the program is run with.
        Catalogue catalogue;
        catalogue.tree = CategoryTree::Default();
        SiteRecord site;
        site.Title = "Blog";
        site.Url = site_url;
        catalogue.all_sites.Add(FormatSiteLine(site));
        ASSERT_TRUE(SaveCatalogue(home_.path() + "/" + kDefaultCatalogueFileName, catalogue));
    }
    // Opens the same home's state store the program wrote to; an empty optional means nothing was
    // stored for the site.
    std::optional<state::SiteChannels> Stored(const std::string& site_url) {
        const auto store = state::StateStore::Open(home_.path());
        return state::LoadSiteChannels(*store, site_url);
    }

    test::TempDir home_;
    test::TempDir scratch_;
};

// Each case must fail as a usage error, with exit status 2 and a message on stderr. The cases are
// a missing or extra site, a URL without scheme, a key that is too short or holds "_", a key
// location on another host, a non-http endpoint, an unknown option and a site not in the
// catalogue. None of them may leave stored channels behind.
TEST_F(AnnounceCli, IndexNowUsageErrorsStoreNothing) {
    CatalogueSite("https://a.example.jp");
    const std::vector<std::vector<std::string>> cases = {
        {"indexnow"},
        {"indexnow", "https://a.example.jp/", "https://b.example.jp/"},
        {"indexnow", "a.example.jp"},
        {"indexnow", "https://a.example.jp/", "--key", "short"},
        {"indexnow", "https://a.example.jp/", "--key", "has_underscore_x"},
        {"indexnow", "https://a.example.jp/", "--key-location", "https://b.example.jp/key.txt"},
        {"indexnow", "https://a.example.jp/", "--endpoint", "ftp://e.example/"},
        {"indexnow", "https://a.example.jp/", "--colour", "red"},
        {"indexnow", "https://b.example.jp/"},  // not catalogued
    };
    for (const auto& args : cases) {
        // The last argument is enough to tell the cases apart in a failure.
        SCOPED_TRACE(args.back());
        const test::ProgramResult r = Run(args);
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_FALSE(Stored("https://a.example.jp/").has_value());
}

// Three runs against local peers. The first makes a key and misses its file. The second stores a
// key location and endpoint and finds the file. The third replaces the key with a given one whose
// file does not match.
TEST_F(AnnounceCli, IndexNowStoresAKeyAndChecksItsFile) {
    test::AnnouncePeers peers;
    const std::string site = peers.SiteUrl("");
    CatalogueSite(site);

    // No key given: a new one is made, stored and shown; its file is not on the site yet.
    const test::ProgramResult first = Run({"indexnow", site});
    // Exit status 1 for a missing key file, yet the key and the IndexNow switch are already
    // stored.
    EXPECT_EQ(first.exit_status, 1) << first.out << first.err;
    const auto stored = Stored(site);
    ASSERT_TRUE(stored.has_value());
    const std::string key = stored->indexnow_key;
    EXPECT_EQ(key.size(), 32u);
    EXPECT_TRUE(IsValidIndexNowKey(key));
    EXPECT_TRUE(stored->indexnow_on);
    const std::string root_file =
        "http://127.0.0.1:" + site.substr(17, site.find('/', 17) - 17) + "/" + key + ".txt";
    // The human-readable output is checked by substring; each expected line ends in "\n".
    EXPECT_NE(first.out.find("キー: " + key + "\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("鍵ファイル: " + root_file + "\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("鍵ファイルがありません (HTTP 404)"), std::string::npos) << first.out;

    // The same key next time; with the file put where the key location says, it holds.
    peers.PutSiteFile(key + ".txt", key + "\n");
    const std::string location = peers.SiteUrl(key + ".txt");
    const test::ProgramResult second =
        Run({"indexnow", site, "--key-location", location, "--endpoint", peers.EndpointUrl("200"), "--json"});
    EXPECT_EQ(second.exit_status, 0) << second.out << second.err;
    // With --json the whole output is one JSON line, with holdsKey true and an empty reason.
    EXPECT_EQ(second.out, "{\"site\":\"" + site + "\",\"key\":\"" + key + "\",\"keyFile\":\"" + location +
                              "\",\"endpoint\":\"" + peers.EndpointUrl("200") +
                              "\",\"holdsKey\":true,\"reason\":\"\"}\n");
    const auto again = Stored(site);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->indexnow_key, key);
    EXPECT_EQ(again->indexnow_key_location, location);
    EXPECT_EQ(again->indexnow_endpoint, peers.EndpointUrl("200"));

    // A key given replaces the stored one, even when its file does not match.
    peers.PutSiteFile("other.txt", "not-the-key-at-all\n");
    const test::ProgramResult third =
        Run({"indexnow", site, "--key", "Given-Key-1234", "--key-location", peers.SiteUrl("other.txt")});
    // A given key is stored even though the run exits 1 with the mismatch message.
    EXPECT_EQ(third.exit_status, 1);
    EXPECT_NE(third.out.find("鍵ファイルの中身がキーと一致しません"), std::string::npos) << third.out;
    EXPECT_EQ(Stored(site)->indexnow_key, "Given-Key-1234");
}

}  // namespace
}  // namespace zq
