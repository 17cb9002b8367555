// The update check through the real window: check all (confirmed, declined, aborted,
// closed in its middle), the check of the selected site, and the site list that follows
// the write-backs, against feed servers on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAction>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/editor_widget.h"
#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/update_check_controller.h"
#include "catalogue/site_record.h"
#include "core/text/light_strings.h"
#include "platform/code_page.h"
#include "platform/dialog_host.h"
#include "support/feed_samples.h"
#include "support/local_http_server.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_dialog_host.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "update_check/dates.h"
#include "window_parts.h"

namespace zq {
namespace {

// Two feeds that say when they changed, one that does not, and a request log.
class FeedServer {
public:
    FeedServer() {
        server_ = std::make_unique<test::LocalHttpServer>([this](httplib::Server& s) {
            Serve(s, "/rss2", test::kRss2Feed, "Sat, 31 May 2008 14:00:00 GMT");
            Serve(s, "/atom", test::kAtomFeed, "Fri, 30 May 2008 01:00:00 GMT");
            Serve(s, "/rss1", test::kRss1Feed, nullptr);
        });
    }
    std::string Url(const std::string& path) const { return server_->Url(path); }
    int Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Serve(httplib::Server& s, const std::string& path, const char* body, const char* last_modified) {
        s.Get(path, [this, body, last_modified](const httplib::Request&, httplib::Response& r) {
            {
                std::lock_guard lock(mutex_);
                ++requests_;
            }
            if (last_modified) r.set_header("Last-Modified", last_modified);
            r.set_content(body, "application/xml");
        });
    }

    std::mutex mutex_;
    int requests_ = 0;
    std::unique_ptr<test::LocalHttpServer> server_;
};

// Counts the turns of a 10 ms timer on the main thread: a window that blocks its thread
// lets none through.
class Ticker {
public:
    Ticker() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++ticks;
            if (on_tick) on_tick();
        });
        timer_.start(10);
    }
    int ticks = 0;
    std::function<void()> on_tick;

private:
    QTimer timer_;
};

SiteRecord Site(const std::string& title, const std::string& url, const std::string& feed_url) {
    SiteRecord site;
    site.Title = title;
    site.Url = url;
    site.RssUrl = feed_url;
    site.Registered = "2008/01/01 00:00:00";
    site.HeadDate = "2008/01/01 00:00:00";
    site.LastUpdate = "2008/01/01 00:00:00";
    return site;
}

class UpdateCheckWindow : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        UpdateCheckOptions options;
        options.now = [] { return *ReadStamp("2008/06/01 12:00:00", 2008); };
        form->UpdateChecks().SetCheckOptions(options);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override { form.reset(); }

    // The catalogue holds sites, and the site list shows "すべてのサイト".
    void Catalogue(const std::vector<SiteRecord>& sites) {
        for (const SiteRecord& site : sites) form->State().allSites.Add(FormatSiteLine(site));
        Part<ListSendPage>("listSendPage")->ShowFirstCategory();
    }
    SiteRecord SiteAt(int index) const { return ParseSiteLine(form->State().allSites.Get(index)); }

    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }
    QTableView* SiteList() const { return Part<QTableView>("siteList"); }
    QToolButton* CheckSelectedButton() const { return Part<QToolButton>("checkSelectedSiteButton"); }
    QString Cell(int row, int column) const {
        return SiteList()->model()->index(row, column).data().toString();
    }
    void SelectSiteRow(int row) {
        SiteList()->selectionModel()->select(SiteList()->model()->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    bool Enabled(const char* action) const { return Part<QAction>(action)->isEnabled(); }

    // Starts the check of every site, confirming it.
    void ConfirmCheckAll() {
        dialogs.Answer(DialogResult::Yes);
        test::TriggerPart(form.get(), "checkAllSitesAction");
    }
    // Runs the event loop until condition holds; false after 10 s.
    static bool WaitUntil(const std::function<bool()>& condition) {
        return test::WaitUntil(condition, 10000);
    }

    test::ScopedTimeZone zone{"JST-9"};
    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    std::unique_ptr<MainWindow> form;
};

TEST_F(UpdateCheckWindow, CheckAllFillsTheDatesWhileTheWindowKeepsWorking) {
    FeedServer server;
    Catalogue({Site("rss2", "http://a.example/", server.Url("/rss2")),
               Site("atom", "http://b.example/", server.Url("/atom")),
               Site("rss1", "http://c.example/", server.Url("/rss1")),
               Site("no feed url", "http://d.example/", "")});

    // Every status the window shows, as the timer sees it (one server: 100 ms between
    // two requests, so each status stands for many turns).
    Ticker ticker;
    int ticks_while_checking = 0;
    std::vector<QString> statuses;
    std::vector<QString> progress;
    ticker.on_tick = [&] {
        if (form->State().checking) ++ticks_while_checking;
        const QString status = Part<QLabel>("statusBarLabel")->text();
        if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
        auto* label = Part<QLabel>("checkProgressLabel");
        if (label->isVisible() && (progress.empty() || progress.back() != label->text()))
            progress.push_back(label->text());
    };

    ConfirmCheckAll();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].message, Sjis("すべてのサイトの更新状況をチェックしますか？"));
    EXPECT_FALSE(dialogs.shown()[0].default_no);
    EXPECT_TRUE(form->State().checking);
    ASSERT_TRUE(WaitUntil([&] { return !form->State().checking; }));

    EXPECT_GE(ticks_while_checking, 5);
    struct Expected {
        const char* head_date;
        const char* last_update;
    };
    const Expected expected[] = {
        {"2008/05/31 23:00:00", "2008/05/31 23:00:00"},
        {"2008/05/30 10:00:00", "2008/05/29 07:30:00"},
        {"", "2008/05/30 21:15:00"},
        {"2008/01/01 00:00:00", "2008/01/01 00:00:00"},  // no request: kept
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SiteAt(i).HeadDate, expected[i].head_date);
        EXPECT_EQ(SiteAt(i).LastUpdate, expected[i].last_update);
    }
    // The site list follows within a refresh: columns 4 and 5 are the last update and
    // the HEAD date.
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, 5) == QStringLiteral("2008/05/31 23:00:00"); }));
    EXPECT_EQ(Cell(1, 4), QStringLiteral("2008/05/29 07:30:00"));
    EXPECT_EQ(Cell(2, 4), QStringLiteral("2008/05/30 21:15:00"));

    const auto shown = [&](const char* text) {
        return std::find(statuses.begin(), statuses.end(), QString::fromUtf8(text)) != statuses.end();
    };
    EXPECT_TRUE(shown("[2008/06/01 12:00:00]:CheckRSS... rss2"));
    EXPECT_TRUE(shown("[2008/06/01 12:00:00]:CheckRSS... atom"));
    EXPECT_FALSE(shown("[2008/06/01 12:00:00]:CheckRSS... no feed url"));

    // Progress beside the status text while the run goes, its result after it, where it
    // stays until the next text comes.
    ASSERT_GE(progress.size(), 2u);
    for (const QString& text : progress)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^更新チェック中 [0-4]/4$")).match(text).hasMatch())
            << text.toStdString();
    EXPECT_FALSE(Part<QLabel>("checkProgressLabel")->isVisible());
    EXPECT_EQ(Part<QLabel>("statusBarLabel")->text(), QStringLiteral("更新チェック完了: 4件中 3件が更新"));
    QTest::qWait(100);
    EXPECT_EQ(Part<QLabel>("statusBarLabel")->text(), QStringLiteral("更新チェック完了: 4件中 3件が更新"));
    EXPECT_TRUE(Enabled("checkAllSitesAction"));
    EXPECT_FALSE(Enabled("abortCheckAction"));
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

TEST_F(UpdateCheckWindow, FeedsThatCannotBeReadAreMarkedWithTheirReasonAndCounted) {
    FeedServer server;
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/feed";
    Catalogue({Site("rss2", "http://a.example/", server.Url("/rss2")),
               Site("gone", "http://b.example/", server.Url("/gone")),
               Site("down", "http://c.example/", refused)});
    ConfirmCheckAll();
    ASSERT_TRUE(WaitUntil([&] { return !form->State().checking; }));

    // Their old dates stay; the end of the run says how many could not be checked.
    EXPECT_EQ(SiteAt(1).LastUpdate, "2008/01/01 00:00:00");
    EXPECT_EQ(SiteAt(2).LastUpdate, "2008/01/01 00:00:00");
    EXPECT_TRUE(Part<QLabel>("statusBarLabel")
                    ->text()
                    .endsWith(QStringLiteral("、2件のサイトを確認できませんでした")))
        << Part<QLabel>("statusBarLabel")->text().toStdString();
    EXPECT_EQ(form->State().lastRunFailedCount, 2);
    const auto tip = [&](int row) {
        return SiteList()->model()->index(row, 1).data(Qt::ToolTipRole).toString();
    };
    ASSERT_TRUE(WaitUntil([&] { return tip(1).startsWith(QStringLiteral("HTTP 404")); }))
        << tip(1).toStdString();
    EXPECT_TRUE(tip(2).startsWith(QStringLiteral("接続できませんでした"))) << tip(2).toStdString();
    EXPECT_FALSE(tip(0).contains(QStringLiteral("HTTP"))) << tip(0).toStdString();
    EXPECT_FALSE(SiteList()->model()->index(1, 0).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(SiteList()->model()->index(1, 0).data(Qt::AccessibleDescriptionRole).toString(), tip(1));
}

TEST_F(UpdateCheckWindow, DecliningStartsNothing) {
    FeedServer server;
    Catalogue({Site("rss2", "http://a.example/", server.Url("/rss2"))});
    dialogs.Answer(DialogResult::No);
    test::TriggerPart(form.get(), "checkAllSitesAction");
    EXPECT_FALSE(form->State().checking);
    QTest::qWait(300);
    EXPECT_EQ(server.Requests(), 0);
    EXPECT_EQ(SiteAt(0).HeadDate, "2008/01/01 00:00:00");
    EXPECT_TRUE(Enabled("checkAllSitesAction"));
}

// A run held up by servers that never answer: the commands follow the flag, and Abort
// ends it at once instead of after the servers' silence limit.
TEST_F(UpdateCheckWindow, AbortEndsARunHeldUpByASilentServer) {
    test::SilentServer silent;
    Catalogue({Site("silent", "http://a.example/", silent.Url("/feed")),
               Site("silent too", "http://b.example/", silent.Url("/feed2"))});
    ConfirmCheckAll();
    ASSERT_TRUE(WaitUntil([&] { return silent.accepted() >= 1; }));

    struct Row {
        const char* action;
        bool enabled;
    };
    for (const Row& r :
         {Row{"checkAllSitesAction", false}, Row{"abortCheckAction", true}, Row{"sendSingleAction", false},
          Row{"sendSelectedSiteAction", false}, Row{"pingChangedSitesAction", false},
          Row{"stopSendingAction", false}, Row{"abortSendingAction", false}})
        EXPECT_EQ(Enabled(r.action), r.enabled) << r.action;
    EXPECT_TRUE(Part<QToolButton>("checkSelectedSiteButton")->isEnabled());
    // A second start while one runs starts nothing.
    EXPECT_FALSE(form->UpdateChecks().StartUpdateCheck());

    QElapsedTimer took;
    took.start();
    test::TriggerPart(form.get(), "abortCheckAction");
    ASSERT_TRUE(WaitUntil([&] { return !form->State().checking; }));
    EXPECT_LT(took.elapsed(), 5000);
    for (const Row& r :
         {Row{"checkAllSitesAction", true}, Row{"abortCheckAction", false}, Row{"sendSingleAction", true},
          Row{"sendSelectedSiteAction", true}, Row{"pingChangedSitesAction", true}})
        EXPECT_EQ(Enabled(r.action), r.enabled) << r.action;
    EXPECT_EQ(SiteAt(0).HeadDate, "2008/01/01 00:00:00");
    // The sites cut count as looked at; those never started do not.
    const QString said = Part<QLabel>("statusBarLabel")->text();
    EXPECT_TRUE(said.startsWith(QStringLiteral("更新チェック中断: 2件中 ")) &&
                said.endsWith(QStringLiteral("0件が更新")))
        << said.toStdString();

    // The ended run is gone and a new one can start.
    QTest::qWait(20);
    EXPECT_TRUE(form->UpdateChecks().StartUpdateCheck());
    EXPECT_TRUE(form->State().checking);
}

// Closing cuts the requests of the run and of a single-site check, waits for both and
// frees the window after them (this test runs under AddressSanitizer in the full suite).
TEST_F(UpdateCheckWindow, CloseDuringARunEndsItsChecksFirst) {
    test::SilentServer silent;
    Catalogue({Site("silent", "http://a.example/", silent.Url("/feed")),
               Site("silent too", "http://b.example/", silent.Url("/other"))});
    ConfirmCheckAll();
    SelectSiteRow(1);
    CheckSelectedButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return silent.accepted() >= 2; }));
    EXPECT_EQ(form->UpdateChecks().SiteChecksRunning(), 1);

    QElapsedTimer took;
    took.start();
    form->close();
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_FALSE(form->State().checking);
    EXPECT_EQ(form->UpdateChecks().SiteChecksRunning(), 0);
    // Nothing starts once the window is closing.
    EXPECT_FALSE(form->UpdateChecks().StartUpdateCheck());
    form.reset();
}

TEST_F(UpdateCheckWindow, CheckingTheSelectedSiteLeavesTheWindowWorking) {
    test::SilentServer silent;
    FeedServer server;
    Catalogue({Site("rss2", "http://a.example/", server.Url("/rss2")),
               Site("silent", "http://b.example/", silent.Url("/feed"))});
    Ticker ticker;

    // A site whose server never answers: the button waits, the window does not.
    SelectSiteRow(1);
    CheckSelectedButton()->click();
    EXPECT_FALSE(CheckSelectedButton()->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return silent.accepted() >= 1; }));
    const int ticks_before = ticker.ticks;
    QTest::qWait(200);
    EXPECT_GE(ticker.ticks - ticks_before, 5);
    EXPECT_FALSE(CheckSelectedButton()->isEnabled());

    // Another site meanwhile, through the same road the registration takes.
    bool ended = false;
    form->State().checkSite("http://a.example/", nullptr, [&] { ended = true; });
    ASSERT_TRUE(WaitUntil([&] { return ended; }));
    EXPECT_EQ(SiteAt(0).HeadDate, "2008/05/31 23:00:00");
    EXPECT_EQ(SiteAt(0).LastUpdate, "2008/05/31 23:00:00");
    EXPECT_EQ(server.Requests(), 1);  // the feed gives both dates
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, 4) == QStringLiteral("2008/05/31 23:00:00"); }));
    EXPECT_FALSE(CheckSelectedButton()->isEnabled());
    EXPECT_FALSE(form->State().checking);

    // Closing cuts the silent one.
    form->close();
    EXPECT_EQ(form->UpdateChecks().SiteChecksRunning(), 0);
    EXPECT_TRUE(dialogs.errors().empty());
}

TEST_F(UpdateCheckWindow, CheckingTheSelectedSiteWritesBothDatesAndGivesTheButtonBack) {
    FeedServer server;
    Catalogue({Site("rss2", "http://a.example/", server.Url("/rss2")),
               Site("no feed url", "http://b.example/", "")});
    struct Row {
        int row;  // -1: none selected
        std::vector<std::string> errors;
        const char* head_date;  // of the row's site afterwards
    };
    const Row rows[] = {
        {-1, {Sjis("サイトが選択されていません")}, nullptr},
        {0, {}, "2008/05/31 23:00:00"},
        {1, {Sjis("RSSURLが設定されていません")}, "2008/01/01 00:00:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        const size_t errors_before = dialogs.errors().size();
        SiteList()->clearSelection();
        if (r.row >= 0) SelectSiteRow(r.row);
        CheckSelectedButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return CheckSelectedButton()->isEnabled(); }));
        const std::vector<std::string> all = dialogs.errors();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(errors_before), all.end()),
                  r.errors);
        if (r.head_date) {
            EXPECT_EQ(SiteAt(r.row).HeadDate, r.head_date);
        }
        EXPECT_EQ(form->UpdateChecks().SiteChecksRunning(), 0);
    }
}

// A box of the check still open when the window is closed (a quit signal arrives while
// it shows): the close cannot wait for that check from inside its box, so it goes on, and
// the check ends as soon as the box is answered.
class ClosingDialogHost final : public DialogHost {
public:
    explicit ClosingDialogHost(QWidget* window) : window_(window), previous_(SetDialogHost(this)) {}
    ~ClosingDialogHost() override { SetDialogHost(previous_); }
    void ShowError(const std::string& message) override {
        errors.push_back(message);
        window_->close();
    }
    DialogResult AskYesNo(const std::string&, bool) override { return DialogResult::No; }
    std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> AskOpenFileName() override { return std::nullopt; }
    std::optional<std::string> AskSaveFileName() override { return std::nullopt; }

    std::vector<std::string> errors;

private:
    QWidget* window_;
    DialogHost* previous_;
};

TEST_F(UpdateCheckWindow, ClosingWhileTheCheckShowsItsBoxDoesNotWaitForIt) {
    Catalogue({Site("no feed url", "http://a.example/", "")});
    ClosingDialogHost closing(form.get());
    SelectSiteRow(0);
    CheckSelectedButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return !closing.errors.empty(); }));
    EXPECT_EQ(closing.errors, std::vector<std::string>{Sjis("RSSURLが設定されていません")});
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return form->UpdateChecks().SiteChecksRunning() == 0; }));
    EXPECT_TRUE(CheckSelectedButton()->isEnabled());
    form.reset();
}

// The site list shown again after a change made elsewhere keeps the selected site, even
// when its row moved, and what is being typed into its personal server list.
TEST_F(UpdateCheckWindow, ARefreshKeepsTheSelectedSiteByUrl) {
    Catalogue({Site("one", "http://a.example/", ""), Site("two", "http://b.example/", ""),
               Site("three", "http://c.example/", "")});
    SelectSiteRow(2);
    EditorWidget* editor = Part<EditorWidget>("personalServersEditor");
    editor->SetAllText(QStringLiteral("http://typed.example/rpc"));

    // Another party removes the first site and rewrites the third.
    LightStrings& all = form->State().allSites;
    all.Delete(0);
    SiteRecord three = SiteAt(1);
    three.LastUpdate = "2008/05/31 23:00:00";
    all.Put(1, FormatSiteLine(three));
    emit form->State().sitesChanged();

    const QModelIndexList selected = SiteList()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 1);
    EXPECT_EQ(Cell(1, 1), QStringLiteral("three"));
    EXPECT_EQ(Cell(1, 4), QStringLiteral("2008/05/31 23:00:00"));
    EXPECT_EQ(Part<QLabel>("editedSiteLabel")->text(), QStringLiteral("three"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("http://typed.example/rpc"));

    // The selected site itself removed: nothing stays selected.
    all.Delete(1);
    emit form->State().sitesChanged();
    EXPECT_TRUE(SiteList()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(Part<QLabel>("editedSiteLabel")->text(), QStringLiteral("未選択"));
}

}  // namespace
}  // namespace zq
