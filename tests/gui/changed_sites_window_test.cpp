// Pinging the sites that changed, through the real window: a feed on 127.0.0.1 that gains
// an entry between two checks, the command and the scheduled check with its automatic
// ping, and a real XML-RPC peer (Python's xmlrpc.server) that records every ping.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAction>
#include <QDateTime>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/changed_sites_sender.h"
#include "app/editor_widget.h"
#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/update_check_controller.h"
#include "catalogue/site_record.h"
#include "core/text/light_strings.h"
#include "platform/code_page.h"
#include "state/feed_state.h"
#include "support/child_process.h"
#include "support/local_http_server.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_dialog_host.h"
#include "support/temp_dir.h"
#include "update_check/dates.h"
#include "window_parts.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// An RFC 822 date of the real clock, seconds_ago seconds back.
std::string PubDate(int seconds_ago) {
    const std::time_t at = std::time(nullptr) - seconds_ago;
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

// The local stamp of the real clock, seconds_ago seconds back.
std::string StampAgo(int seconds_ago) {
    return FormatStamp(CurrentDateTime() - seconds_ago / 86400.0);
}

// Feeds whose entries the test adds while the server runs; "/gone" answers 404.
class ChangingFeeds {
public:
    ChangingFeeds() {
        server_ = std::make_unique<test::LocalHttpServer>([this](httplib::Server& s) {
            s.Get(R"(/feed/(\w+))", [this](const httplib::Request& request, httplib::Response& r) {
                std::lock_guard lock(mutex_);
                std::string items;
                for (const std::string& date : entries_[request.matches[1]])
                    items = "<item><title>entry</title><pubDate>" + date + "</pubDate></item>\n" + items;
                r.set_content(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                    "<title>t</title>\n" +
                        items + "</channel></rss>\n",
                    "application/xml");
            });
            s.Get("/gone", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
        });
    }
    std::string Url(const std::string& path) const { return server_->Url(path); }
    // The feed of name gains an entry dated seconds_ago seconds back.
    void AddEntry(const std::string& name, int seconds_ago) {
        std::lock_guard lock(mutex_);
        entries_[name].push_back(PubDate(seconds_ago));
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> entries_;
    std::unique_ptr<test::LocalHttpServer> server_;
};

// The ping server of the tests: every ping arrives as a JSON line [title, url].
class PythonPingServer {
public:
    explicit PythonPingServer(const std::string& record_path) : record_path_(record_path) {
        process_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            ZQ_PYTHON, std::string(ZQ_FIXTURE_DIR) + "/xmlrpc_ping_server.py", record_path});
        const auto port = process_->ReadLine(15s);
        if (port) url_ = "http://127.0.0.1:" + *port + "/RPC2";
    }
    const std::string& Url() const { return url_; }
    // How many pings named url.
    int PingsOf(const std::string& url) const {
        std::ifstream in(record_path_);
        int count = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find("\"" + url + "\"") != std::string::npos) ++count;
        return count;
    }

private:
    std::string record_path_;
    std::string url_;
    std::unique_ptr<test::ChildProcess> process_;
};

SiteRecord Site(const std::string& title, const std::string& url, const std::string& feed_url) {
    SiteRecord site;
    site.Title = title;
    site.Url = url;
    site.RssUrl = feed_url;
    site.Registered = "2026/01/01 00:00:00";
    return site;
}

constexpr char kFresh[] = "http://fresh.example/";    // its feed gains entries
constexpr char kPinged[] = "http://pinged.example/";  // pinged after its last entry
constexpr char kGone[] = "http://gone.example/";      // its feed cannot be read

class ChangedSitesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pings.Url().empty()) << "the Python ping server did not start";
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        UpdateCheckOptions options;
        options.host_pause_ms = 0;
        form->UpdateChecks().SetCheckOptions(options);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        Part<EditorWidget>("commonServersEditor")->SetAllText(QString::fromStdString(pings.Url()));

        feeds.AddEntry("fresh", 3600);
        feeds.AddEntry("pinged", 7200);
        SiteRecord pinged = Site("pinged", kPinged, feeds.Url("/feed/pinged"));
        pinged.LastPing = StampAgo(1800);
        SiteRecord gone = Site("gone", kGone, feeds.Url("/gone"));
        for (const SiteRecord& site : {Site("fresh", kFresh, feeds.Url("/feed/fresh")), pinged, gone})
            form->State().allSites.Add(FormatSiteLine(site));
        Part<ListSendPage>("listSendPage")->ShowFirstCategory();
    }
    void TearDown() override { form.reset(); }

    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }
    QTableView* SiteList() const { return Part<QTableView>("siteList"); }
    QVariant Data(int row, int column, int role) const {
        return SiteList()->model()->index(row, column).data(role);
    }
    int RowOf(const std::string& url) const { return IndexOfSiteUrl(form->State().shownSites, url); }
    QStringList ShownUrls() const {
        QStringList urls;
        for (int i = 0; i < SiteList()->model()->rowCount(); ++i)
            urls.append(Data(i, 2, Qt::DisplayRole).toString());
        return urls;
    }

    // Checks every site (confirmed) and waits for the run and its refresh of the list.
    void CheckAll() {
        dialogs.Answer(DialogResult::Yes);
        test::TriggerPart(form.get(), "checkAllSitesAction");
        ASSERT_TRUE(WaitUntil([&] { return !form->State().checking; }));
        QTest::qWait(300);  // the coalesced refresh of the site list
    }
    void WaitForSends() {
        ASSERT_TRUE(
            WaitUntil([&] { return !form->State().sending && form->State().pingQueue.Count() == 0; }));
    }
    // The command, confirmed when it asks.
    void PingChanged() {
        dialogs.Answer(DialogResult::Yes);
        test::TriggerPart(form.get(), "pingChangedSitesAction");
        WaitForSends();
    }
    std::string LastQuestion() const {
        for (auto it = dialogs.shown().rbegin(); it != dialogs.shown().rend(); ++it)
            if (it->kind == test::ScriptedDialogHost::Shown::Kind::Question) return it->message;
        return {};
    }
    void ExpectPings(int fresh, int pinged, int gone) const {
        EXPECT_EQ(pings.PingsOf(kFresh), fresh);
        EXPECT_EQ(pings.PingsOf(kPinged), pinged);
        EXPECT_EQ(pings.PingsOf(kGone), gone);
    }

    test::ScopedTimeZone zone{"JST-9"};
    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    ChangingFeeds feeds;
    PythonPingServer pings{home.path() + "/pings.jsonl"};
    std::unique_ptr<MainWindow> form;
};

TEST_F(ChangedSitesWindow, TheCommandPingsEachChangeOnce) {
    CheckAll();
    PingChanged();
    EXPECT_NE(LastQuestion().find(Sjis("更新されたサイト 1件にPing送信を開始します")), std::string::npos)
        << LastQuestion();
    EXPECT_NE(LastQuestion().find("[fresh] " + std::string(kFresh)), std::string::npos);
    EXPECT_NE(LastQuestion().find(Sjis("Ping送信: 1件 (送信先 1件 × サイト 1件)")), std::string::npos);
    ExpectPings(1, 0, 0);

    // Stamped as it was sent: a second press has nothing to send.
    test::TriggerPart(form.get(), "pingChangedSitesAction");
    EXPECT_EQ(dialogs.errors().back(), Sjis("更新されたサイトはありません"));
    // Nor after a check that found nothing new.
    CheckAll();
    test::TriggerPart(form.get(), "pingChangedSitesAction");
    EXPECT_EQ(dialogs.errors().back(), Sjis("更新されたサイトはありません"));
    ExpectPings(1, 0, 0);

    // The stamps have whole seconds: the new entry comes a second after the ping.
    std::this_thread::sleep_for(2100ms);
    feeds.AddEntry("fresh", 0);
    CheckAll();
    PingChanged();
    ExpectPings(2, 0, 0);
}

// Two sites with one feed title are told apart by their URLs, and the count says what
// goes out: one ping per server and site.
TEST_F(ChangedSitesWindow, SitesWithOneTitleAreToldApartByTheirUrls) {
    constexpr char kTwin[] = "http://twin.example/";
    form->State().allSites.Add(FormatSiteLine(Site("fresh", kTwin, feeds.Url("/feed/fresh"))));
    CheckAll();
    dialogs.Answer(DialogResult::No);
    test::TriggerPart(form.get(), "pingChangedSitesAction");
    EXPECT_EQ(LastQuestion(), Sjis("更新されたサイト 2件にPing送信を開始します\r\n") + "\r\n[fresh] " +
                                  kFresh + "\r\n[fresh] " + kTwin + "\r\n\r\n" +
                                  Sjis("Ping送信: 2件 (送信先 1件 × サイト 2件)"));
    for (const char* url : {kFresh, kTwin}) {
        const QString tip = Data(RowOf(url), 1, Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.startsWith(QStringLiteral("[fresh] ") + QString::fromLatin1(url) + "\n"))
            << tip.toStdString();
    }
}

TEST(PingCountLine, SaysHowManyPingsToHowManyServersForHowManySites) {
    EXPECT_EQ(PingCountLine(2, 1, 2), "\r\n\r\n" + Sjis("Ping送信: 2件 (送信先 1件 × サイト 2件)"));
    // Sites with servers of their own: no product to show.
    EXPECT_EQ(PingCountLine(5, 3, 2), "\r\n\r\n" + Sjis("Ping送信: 5件 (送信先 3件、サイト 2件)"));
}

TEST_F(ChangedSitesWindow, DecliningSendsNothingAndKeepsTheSiteChanged) {
    CheckAll();
    dialogs.Answer(DialogResult::No);
    test::TriggerPart(form.get(), "pingChangedSitesAction");
    QTest::qWait(200);
    EXPECT_FALSE(form->State().sending);
    EXPECT_TRUE(Data(RowOf(kFresh), 0, Qt::ToolTipRole).isValid());
    ExpectPings(0, 0, 0);
}

TEST_F(ChangedSitesWindow, ChangedSitesAreMarkedAndCanBeShownAlone) {
    CheckAll();
    // Never pinged: its first check keeps it one ping, for its newest entry.
    const QString named = QStringLiteral("[fresh] ") + QString::fromLatin1(kFresh) + "\n";
    EXPECT_EQ(Data(RowOf(kFresh), 0, Qt::ToolTipRole).toString(),
              named + QStringLiteral("新しい記事 1件: entry"));
    EXPECT_TRUE(Data(RowOf(kFresh), 3, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(Data(RowOf(kFresh), 0, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(Data(RowOf(kPinged), 0, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(Data(RowOf(kPinged), 1, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(Data(RowOf(kPinged), 0, Qt::DecorationRole).isValid());
    // A feed that cannot be read is no change: its row names the reason, in plain type.
    EXPECT_EQ(Data(RowOf(kGone), 0, Qt::ToolTipRole).toString(), QStringLiteral("HTTP 404"));
    EXPECT_FALSE(Data(RowOf(kGone), 1, Qt::FontRole).value<QFont>().bold());

    // The filter keeps the selected site selected, by its URL.
    SiteList()->selectRow(RowOf(kFresh));
    auto* changed_only = Part<QAction>("changedOnlyAction");
    changed_only->setChecked(true);
    EXPECT_EQ(ShownUrls(), QStringList{QString::fromLatin1(kFresh)});
    EXPECT_EQ(SiteList()->selectionModel()->selectedRows().value(0).row(), 0);
    changed_only->setChecked(false);
    EXPECT_EQ(ShownUrls().size(), 3);
    EXPECT_EQ(SiteList()->selectionModel()->selectedRows().value(0).row(), RowOf(kFresh));

    // Once pinged it leaves the filtered list; an update after the ping gives its reason.
    changed_only->setChecked(true);
    PingChanged();
    QTest::qWait(50);
    EXPECT_TRUE(ShownUrls().isEmpty());
    std::this_thread::sleep_for(2100ms);
    feeds.AddEntry("fresh", 0);
    CheckAll();
    ASSERT_EQ(ShownUrls(), QStringList{QString::fromLatin1(kFresh)});
    EXPECT_EQ(Data(0, 0, Qt::ToolTipRole).toString(), named + QStringLiteral("新しい記事 1件: entry"));
}

TEST_F(ChangedSitesWindow, AFeedFailingForMoreThanADayIsMarkedWithWhyAndSinceWhen) {
    // Its feed has failed every check for two days, as the store keeps it.
    const std::time_t since = std::time(nullptr) - 2 * 86400;
    state::FeedState failing;
    failing.failures = 5;
    failing.failing_since = since;
    failing.last_error = "HTTP 503";
    ASSERT_TRUE(state::SaveFeedState(*form->State().stateStore, kGone, feeds.Url("/gone"), failing));
    CheckAll();
    const QString expected = QStringLiteral("1日以上フィードを読めていません (") +
                             QDateTime::fromSecsSinceEpoch(since).toString(QStringLiteral("M/d H:mm")) +
                             QStringLiteral(" から 6回続けて失敗): HTTP 404");
    EXPECT_EQ(Data(RowOf(kGone), 0, Qt::ToolTipRole).toString(), expected);
    EXPECT_EQ(Data(RowOf(kGone), 3, Qt::AccessibleDescriptionRole).toString(), expected);
    EXPECT_FALSE(Data(RowOf(kGone), 0, Qt::DecorationRole).value<QIcon>().isNull());
    // A feed read well carries no such mark.
    EXPECT_FALSE(Data(RowOf(kPinged), 0, Qt::ToolTipRole).isValid());
}

TEST_F(ChangedSitesWindow, TheScheduleChecksAndPingsWithoutAsking) {
    AppState& state = form->State();
    ChangedSitesSender& sender = form->ChangedSitesWatch();
    EXPECT_EQ(state.AutoCheckMinutes(), 0);
    EXPECT_FALSE(state.AutoPingChanged());
    EXPECT_EQ(sender.ScheduleIntervalMs(), 0);
    EXPECT_FALSE(state.NextAutoCheck().isValid());
    EXPECT_EQ(Part<QLabel>("nextAutoCheckLabel")->text(), QString());

    // A period below the shortest one becomes the shortest; the controls show the settings
    // and when the next check runs.
    const QDateTime before = QDateTime::currentDateTime();
    state.SetAutoCheckMinutes(5);
    EXPECT_EQ(state.AutoCheckMinutes(), 15);
    EXPECT_EQ(sender.ScheduleIntervalMs(), 15 * 60 * 1000);
    EXPECT_EQ(Part<QSpinBox>("autoCheckMinutesSpin")->value(), 15);
    const QDateTime next = state.NextAutoCheck();
    // Kept to the second, as the state store keeps it.
    EXPECT_GE(next, before.addSecs(15 * 60 - 1));
    EXPECT_LE(next, QDateTime::currentDateTime().addSecs(15 * 60));
    EXPECT_EQ(Part<QLabel>("nextAutoCheckLabel")->text(),
              QStringLiteral("次回 ") + ScheduledTimeText(next, QDateTime::currentDateTime()));
    Part<QSpinBox>("autoCheckMinutesSpin")->setValue(0);
    EXPECT_EQ(state.AutoCheckMinutes(), 0);
    EXPECT_EQ(sender.ScheduleIntervalMs(), 0);
    EXPECT_EQ(Part<QLabel>("nextAutoCheckLabel")->text(), QString());
    state.SetAutoCheckMinutes(30);

    // Checked on the schedule without automatic pings: marked, nothing sent.
    QSignalSpy pinged(&sender, &ChangedSitesSender::changedSitesPinged);
    ASSERT_TRUE(sender.RunScheduledCheckNow());
    ASSERT_TRUE(WaitUntil([&] { return !state.checking; }));
    QTest::qWait(300);
    EXPECT_TRUE(Data(RowOf(kFresh), 0, Qt::ToolTipRole).isValid());
    EXPECT_EQ(pinged.count(), 0);

    Part<QAction>("autoPingChangedAction")->setChecked(true);
    EXPECT_TRUE(state.AutoPingChanged());
    const size_t boxes = dialogs.shown().size();
    ASSERT_TRUE(sender.RunScheduledCheckNow());
    ASSERT_TRUE(WaitUntil([&] { return pinged.count() == 1; }));
    WaitForSends();
    EXPECT_EQ(pinged.first().first().toStringList(), QStringList{QStringLiteral("fresh")});
    EXPECT_EQ(dialogs.shown().size(), boxes);  // nobody was asked
    ExpectPings(1, 0, 0);

    // Nothing new: the next scheduled run pings nobody.
    ASSERT_TRUE(sender.RunScheduledCheckNow());
    ASSERT_TRUE(WaitUntil([&] { return !state.checking; }));
    QTest::qWait(100);
    WaitForSends();
    EXPECT_EQ(pinged.count(), 1);
    ExpectPings(1, 0, 0);

    // An entry after the ping is pinged by the next run, once.
    std::this_thread::sleep_for(2100ms);
    feeds.AddEntry("fresh", 0);
    ASSERT_TRUE(sender.RunScheduledCheckNow());
    ASSERT_TRUE(WaitUntil([&] { return pinged.count() == 2; }));
    WaitForSends();
    ExpectPings(2, 0, 0);
}

TEST(ChangedSiteNames, ShowsAFewTitlesWithTheirUrlsThenHowManyMore) {
    std::vector<SiteRecord> sites(7);
    for (size_t i = 0; i < sites.size(); ++i) {
        sites[i].Title = "s" + std::to_string(i % 2);  // titles repeat
        sites[i].Url = "http://" + std::to_string(i) + ".example/";
    }
    EXPECT_EQ(ChangedSiteNames({sites.begin(), sites.begin() + 2}),
              "\r\n[s0] http://0.example/\r\n[s1] http://1.example/");
    EXPECT_EQ(ChangedSiteNames(sites, 3),
              "\r\n[s0] http://0.example/\r\n[s1] http://1.example/\r\n[s0] http://2.example/\r\n" +
                  Sjis("…他4件"));
}

TEST(ScheduledTimeText, TodayByItsTimeAnotherDayWithItsDate) {
    const QDateTime now(QDate(2026, 12, 16), QTime(21, 40));
    EXPECT_EQ(ScheduledTimeText(QDateTime(QDate(2026, 12, 16), QTime(22, 5)), now), QStringLiteral("22:05"));
    EXPECT_EQ(ScheduledTimeText(QDateTime(QDate(2026, 12, 17), QTime(0, 10)), now),
              QStringLiteral("12/17 0:10"));
}

}  // namespace
}  // namespace zq
