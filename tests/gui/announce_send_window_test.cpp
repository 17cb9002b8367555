// Announcing a new post through the real window: a feed on 127.0.0.1 that names its hub in
// a Link header, a site with IndexNow set up, the changed-sites command, and the local
// receivers (an XML-RPC peer, an IndexNow endpoint, a hub) that record what they get.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/editor_widget.h"
#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/update_check_controller.h"
#include "catalogue/site_record.h"
#include "platform/code_page.h"
#include "state/announce_store.h"
#include "state/entries.h"
#include "support/announce_peers.h"
#include "support/child_process.h"
#include "support/scripted_dialog_host.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

const std::string kKey = "window-key-0123456789ab";

// The site's feed with the posts 1 to last, each linking to its page.
std::string Feed(const std::string& site, int last) {
    std::string feed = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>t</title>\n";
    for (int k = last; k >= 1; --k)
        feed += "<item><guid>post-" + std::to_string(k) + "</guid><title>post " + std::to_string(k) +
                "</title><link>" + site + "post-" + std::to_string(k) + "</link></item>\n";
    return feed + "</channel></rss>\n";
}

// How many records of channel name text (a URL submitted, a feed published).
int Mentions(const std::vector<std::string>& records, const std::string& channel, const std::string& text) {
    int count = 0;
    for (const std::string& r : records)
        if (r.find("\"channel\": \"" + channel + "\"") != std::string::npos &&
            r.find("\"" + text + "\"") != std::string::npos)
            ++count;
    return count;
}

class AnnounceSendWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pingUrl.empty()) << "the Python ping server did not start";
        site = peers.SiteUrl("");
        feed = peers.SiteUrl("feed.xml");
        hub = peers.HubUrl("204");
        peers.PutSiteFile("feed.xml", Feed(site, 1));
        peers.PutSiteFile("feed.xml.headers", "Link: <" + hub + ">; rel=\"hub\"\n");
        peers.PutSiteFile("key.txt", kKey);

        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        UpdateCheckOptions options;
        options.host_pause_ms = 0;
        form->UpdateChecks().SetCheckOptions(options);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        test::FindPart<EditorWidget>(form.get(), "commonServersEditor")
            ->SetAllText(QString::fromStdString(pingUrl));
        SiteRecord record;
        record.Title = "blog";
        record.Url = site;
        record.RssUrl = feed;
        record.Registered = "2026/01/01 00:00:00";
        record.LastPing = "2026/01/01 00:00:00";
        form->State().allSites.Add(FormatSiteLine(record));
        test::FindPart<ListSendPage>(form.get(), "listSendPage")->ShowFirstCategory();
        state::SiteChannels channels;
        channels.indexnow_on = true;
        channels.indexnow_key = kKey;
        channels.indexnow_key_location = peers.SiteUrl("key.txt");
        channels.indexnow_endpoint = peers.EndpointUrl("200");
        ASSERT_NE(form->State().stateStore, nullptr);
        ASSERT_TRUE(state::SaveSiteChannels(*form->State().stateStore, site, channels));
    }
    void TearDown() override { form.reset(); }

    void CheckAll() {
        dialogs.Answer(DialogResult::Yes);
        test::TriggerPart(form.get(), "checkAllSitesAction");
        ASSERT_TRUE(WaitUntil([&] { return !form->State().checking; }));
    }
    void PingChanged() {
        dialogs.Answer(DialogResult::Yes);
        test::TriggerPart(form.get(), "pingChangedSitesAction");
        ASSERT_TRUE(
            WaitUntil([&] { return !form->State().sending && form->State().pingQueue.Count() == 0; }));
    }
    int Pings() const {
        std::ifstream in(home.path() + "/pings.jsonl");
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find("\"" + site + "\"") != std::string::npos;
        return count;
    }

    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    test::AnnouncePeers peers;
    std::unique_ptr<test::ChildProcess> pingServer =
        std::make_unique<test::ChildProcess>(std::vector<std::string>{
            ZQ_PYTHON, std::string(ZQ_FIXTURE_DIR) + "/xmlrpc_ping_server.py", home.path() + "/pings.jsonl"});
    std::string pingUrl = [this] {
        const auto port = pingServer->ReadLine(15s);
        return port ? "http://127.0.0.1:" + *port + "/RPC2" : std::string();
    }();
    std::string site, feed, hub;
    std::unique_ptr<MainWindow> form;
};

TEST_F(AnnounceSendWindow, ANewPostIsPingedSubmittedAndPublishedOnce) {
    CheckAll();  // the baseline; the feed's Link header names its hub
    ASSERT_EQ(state::LoadSiteChannels(*form->State().stateStore, site)->hubs, std::vector<std::string>{hub});

    peers.PutSiteFile("feed.xml", Feed(site, 2));
    CheckAll();
    PingChanged();
    EXPECT_EQ(Pings(), 1);
    const std::vector<std::string> records = peers.Records();
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(Mentions(records, "indexnow", site + "post-2"), 1);
    EXPECT_EQ(Mentions(records, "indexnow", site + "post-1"), 0);
    EXPECT_EQ(Mentions(records, "websub", feed), 1);
    // The send log names each channel's verdict; the ledger keeps one row per channel.
    const QString log = test::FindPart<EditorWidget>(form.get(), "sendLogEditor")->CrLfText();
    EXPECT_TRUE(log.contains(QStringLiteral("IndexNow送信成功しました"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("WebSub送信成功しました"))) << log.toStdString();
    EXPECT_EQ(state::SiteLedger(*form->State().stateStore, site).size(), 3u);

    // Nothing new: the command has nothing to send, nor has a check after it.
    test::TriggerPart(form.get(), "pingChangedSitesAction");
    EXPECT_EQ(dialogs.errors().back(), Sjis("更新されたサイトはありません"));
    CheckAll();
    test::TriggerPart(form.get(), "pingChangedSitesAction");
    EXPECT_EQ(Pings(), 1);
    EXPECT_EQ(peers.Records().size(), 2u);
}

// A send cut short before a server heard of the new post leaves the post owed: the next
// send of the changed sites gives it to that server, once.
TEST_F(AnnounceSendWindow, ANewPostStaysOwedToTheServersAnAbortedSendDidNotReach) {
    test::SilentServer silent;
    auto* servers = test::FindPart<EditorWidget>(form.get(), "commonServersEditor");
    servers->SetAllText(QString::fromStdString(silent.Url("/RPC2") + "\r\n" + pingUrl));
    form->State().pingsAtOnce = 1;  // the silent server first, the others wait behind it
    CheckAll();
    peers.PutSiteFile("feed.xml", Feed(site, 2));
    CheckAll();

    dialogs.Answer(DialogResult::Yes);
    test::TriggerPart(form.get(), "pingChangedSitesAction");
    ASSERT_TRUE(WaitUntil([&] { return silent.accepted() > 0; }));
    test::TriggerPart(form.get(), "abortSendingAction");
    test::TriggerPart(form.get(), "stopSendingAction");
    ASSERT_TRUE(WaitUntil([&] { return !form->State().sending; }));
    EXPECT_EQ(Pings(), 0);
    EXPECT_TRUE(peers.Records().empty());
    EXPECT_FALSE(state::PendingEntries(*form->State().stateStore, site).empty());

    servers->SetAllText(QString::fromStdString(pingUrl));
    PingChanged();
    EXPECT_EQ(Pings(), 1);
    EXPECT_EQ(Mentions(peers.Records(), "indexnow", site + "post-2"), 1);
    EXPECT_EQ(Mentions(peers.Records(), "websub", feed), 1);
    EXPECT_TRUE(state::PendingEntries(*form->State().stateStore, site).empty());
}

}  // namespace
}  // namespace zq
