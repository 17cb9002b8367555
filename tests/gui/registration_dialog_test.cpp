// Site registration through the real window: the dialog's site check against a local
// server, registering and editing sites, series registration, the single-send title button.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/registration_dialog.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "platform/code_page.h"
#include "support/local_http_server.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_dialog_host.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

const std::string kFixture = std::string(ZQ_FIXTURE_DIR) + "/catalogue.dat";

// A stylesheet link before the feed, both in mixed case.
const char kBlogPage[] =
    "<html><head><meta charset=\"utf-8\"><title>Page</title>\n"
    "<link rel=\"stylesheet\" href=\"/Style/Main.CSS\">\n"
    "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/Blog/Feed.XML\">\n"
    "</head><body></body></html>";
// The &amp; in this title is read back as a plain &, giving kBlogTitle.
const char kBlogFeed[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
    "<title>猫の Diary &amp; Notes</title></channel></rss>";
// The feed link is relative, so it resolves against /notes/ to /notes/atom.xml.
const char kRelativePage[] =
    "<html><head><link rel=\"alternate\" type=\"application/atom+xml\" href=\"atom.xml\"></head><body>";
const char kAtomFeed[] = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom Notes</title></feed>";
// Has no feed link at all; the check reports the missing-link error.
const char kPlainPage[] = "<html><head><title>Plain</title></head><body></body></html>";
// The feed link sits in the body, after the head; the check treats the page as having no feed
// link.
const char kLatePage[] =
    "<html><head></head><body><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/Blog/Feed.XML\">";
const char kUntitledPage[] =
    "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/untitled.xml\"></head><body>";
// A channel without a title, which makes the check report the missing feed title.
const char kUntitledFeed[] = "<rss version=\"2.0\"><channel><item></item></channel></rss>";
// Declares UTF-8, but its body holds bytes that are not valid UTF-8; the check reports UTF-8
// Unknown code. and fills in neither field.
const char kFalseUtf8Page[] =
    "<html><head><meta charset=\"UTF-8\"><link rel=\"alternate\" type=\"application/rss+xml\" "
    "href=\"/Blog/Feed.XML\"></head><body>\x82\xA0</body></html>";

// Its feed link points to /feed-500.xml, which the server answers with status 500.
const char kBrokenFeedPage[] =
    "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed-500.xml\"></head><body>";
const char kDatedPage[] =
    "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/dated.xml\"></head><body>";
// An old entry pinned to the top, the newest one second.
const char kDatedFeed[] =
    "<rss version=\"2.0\"><channel><title>Dated</title>"
    "<item><pubDate>Sun, 01 Jul 2007 10:00:00 +0900</pubDate></item>"
    "<item><pubDate>Sat, 31 May 2008 23:00:00 +0900</pubDate></item></channel></rss>";

// Title with characters outside CP932; the feed's title is the same, so either source gives the
// expected text.
const char kNekoPage[] =
    "<html><head><meta charset=\"utf-8\"><title>猫と暮らす♡日々のこと 🐱</title>"
    "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/neko.xml\"></head><body>";
const char kNekoFeed[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
    "<title>猫と暮らす♡日々のこと 🐱</title></channel></rss>";
// A title over several lines, with a character no text may hold.
const char kLinesPage[] =
    "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/lines.xml\"></head><body>";
// The line breaks and indent collapse to one space with the ends trimmed, and &#7; becomes a
// control character that is dropped with a notice.
const char kLinesFeed[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
    "<title>\n  猫の\r\n日記&#7;です\n</title></channel></rss>";

// kBlogFeed's title after the &amp; is decoded; the checks of /blog and /folder expect it in the
// title field.
const QString kBlogTitle = QStringLiteral("猫の Diary & Notes");

// Each test gets a local server with the pages above, a temp home holding a copy of the catalogue,
// a scripted dialog host that records errors and gives set answers, and a started, shown main
// window whose post-registration probe only records URLs.
class RegistrationWindow : public ::testing::Test {
protected:
    RegistrationWindow()
        : server([](httplib::Server& s) {
              // Binds a fixed body to a path as text/html; the bodies are static arrays, so they
              // outlive every request.
              auto serve = [&s](const char* path, const char* body) {
                  s.Get(path, [body](const httplib::Request&, httplib::Response& res) {
                      res.set_content(body, "text/html");
                  });
              };
              serve("/blog", kBlogPage);
              // nginx sends a folder's address without its slash on to the address with it.
              s.Get("/folder",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/folder/"); });
              serve("/folder/", kBlogPage);
              serve("/Blog/Feed.XML", kBlogFeed);
              serve("/notes/index.html", kRelativePage);
              serve("/notes/atom.xml", kAtomFeed);
              serve("/plain", kPlainPage);
              serve("/late", kLatePage);
              serve("/untitled", kUntitledPage);
              serve("/untitled.xml", kUntitledFeed);
              serve("/false-utf8", kFalseUtf8Page);
              serve("/broken-feed", kBrokenFeedPage);
              // Answers 500 with an HTML error page; the check must report the status rather than
              // read the page as a feed.
              s.Get("/feed-500.xml", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 500;
                  res.set_content("<html><head><title>500 Internal Server Error</title></head></html>",
                                  "text/html");
              });
              // Last-Modified 14:00 GMT is 23:00 in JST-9, the HeadDate the dated test expects.
              s.Get("/dated.xml", [](const httplib::Request&, httplib::Response& res) {
                  res.set_header("Last-Modified", "Sat, 31 May 2008 14:00:00 GMT");
                  res.set_content(kDatedFeed, "application/rss+xml");
              });
              serve("/dated", kDatedPage);
              serve("/neko", kNekoPage);
              serve("/neko.xml", kNekoFeed);
              serve("/lines", kLinesPage);
              serve("/lines.xml", kLinesFeed);
          }) {}

    // The catalogue must be copied before StartUp reads the home folder.
    void SetUp() override {
        std::filesystem::copy_file(kFixture, home.File("Blogs.dat"));
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        // The probe after registration is the update check's business: recorded here.
        form->State().checkSite = [this](const std::string& url, QObject*, std::function<void()>) {
            probed.push_back(url);
        };
        form->show();
        // Fails SetUp if the window is never exposed, so focus and visibility checks start from a
        // shown window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // The window goes first, before the dialog host, home folder and server it may still use.
    void TearDown() override { form.reset(); }

    // The registration dialog belongs to the main window; the helpers find its widgets by object
    // name.
    RegistrationDialog* Dialog() const { return form->Registration(); }
    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(Dialog(), name);
    }
    template <typename T = QWidget>
    T* WindowPart(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }
    QLineEdit* UrlEdit() const { return Part<QLineEdit>("registrationUrlEdit"); }
    QLineEdit* TitleEdit() const { return Part<QLineEdit>("registrationTitleEdit"); }
    QLineEdit* FeedEdit() const { return Part<QLineEdit>("feedUrlEdit"); }
    QComboBox* Categories() const { return Part<QComboBox>("categoryBox"); }
    QCheckBox* SkipHead() const { return Part<QCheckBox>("skipHeadCheckBox"); }
    void Click(const char* button) const { test::ClickPart(Dialog(), button); }
    // Waits up to 10 s for the dialog's background work to end, processing events meanwhile;
    // returns false on timeout.
    bool WaitIdle() const {
        return QTest::qWaitFor([this] { return !Dialog()->Busy(); }, 10000);
    }
    // Sets the URL, clicks the check, and fails the test at once if the check never finishes.
    void CheckUrl(const std::string& url) {
        UrlEdit()->setText(QString::fromStdString(url));
        Click("checkSiteButton");
        ASSERT_TRUE(WaitIdle());
    }
    // Searches the in-memory list; a missing URL fails the expectation and yields an empty record,
    // so the caller's comparisons still run.
    SiteRecord StoredSite(const std::string& url) const {
        const int index = IndexOfSiteUrl(form->State().allSites, url);
        EXPECT_GE(index, 0) << url;
        return index < 0 ? SiteRecord{} : ParseSiteLine(form->State().allSites.GetView(index));
    }
    void SelectFirstSite() {
        auto* list = WindowPart<QTableView>("siteList");
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Declared first, so it is built before the window and destroyed after it.
    test::LocalHttpServer server;
    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    std::unique_ptr<MainWindow> form;
    // URLs handed to the replaced checkSite, in call order.
    std::vector<std::string> probed;
};

TEST_F(RegistrationWindow, IsAToolWindowWithItsControls) {
    EXPECT_EQ(Dialog()->objectName(), QStringLiteral("registrationDialog"));
    EXPECT_EQ(Dialog()->windowTitle(), QStringLiteral("URL登録"));
    EXPECT_TRUE(Dialog()->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(Part<QPushButton>("checkSiteButton")->text(), QStringLiteral("サイトチェック"));
    EXPECT_EQ(Part<QPushButton>("registerSiteButton")->text(), QStringLiteral("サイト登録"));
    // As the default button, register is what Enter presses in the dialog.
    EXPECT_TRUE(Part<QPushButton>("registerSiteButton")->isDefault());
    EXPECT_EQ(Part<QToolButton>("pasteAndCheckButton")->accessibleName(),
              QStringLiteral("クリップボードから貼り付けてサイトチェック"));
    EXPECT_EQ(SkipHead()->text(), QStringLiteral("HEADチェックスキップ"));
    EXPECT_EQ(UrlEdit()->accessibleName(), QStringLiteral("サイトURL"));
    // Filled from the catalogue at start-up.
    EXPECT_EQ(Categories()->count(), 2);
    EXPECT_EQ(Categories()->itemText(0), QStringLiteral("日記"));
    EXPECT_EQ(Categories()->itemText(1), QStringLiteral("ソフトウェア"));

    // The dialog opens from the window's add button; the series editor starts hidden until its
    // toggle is clicked.
    WindowPart<QToolButton>("addSiteButton")->click();
    ASSERT_TRUE(Dialog()->isVisible());
    EXPECT_TRUE(Part<QToolButton>("seriesToggleButton")->isVisible());
    EXPECT_FALSE(Part<QPlainTextEdit>("seriesUrlsEditor")->isVisible());
    Part<QToolButton>("seriesToggleButton")->click();
    EXPECT_TRUE(Part<QPlainTextEdit>("seriesUrlsEditor")->isVisible());
}

TEST_F(RegistrationWindow, SiteCheckFillsFeedAndTitleForEachPageShape) {
    struct Row {
        const char* path;
        std::string feed;
        QString title;
        std::vector<std::string> errors;
    };
    // A page that cannot be read fills nothing, while an unreadable feed still fills the feed URL.
    // /gone has no route, so the server's 404 is what gets reported.
    const Row rows[] = {
        {"/blog", server.Url("/Blog/Feed.XML"), kBlogTitle, {}},
        {"/notes/index.html", server.Url("/notes/atom.xml"), "Atom Notes", {}},
        {"/plain", "", "", {Sjis("ページにフィードへのリンクがありません")}},
        {"/late", "", "", {Sjis("ページにフィードへのリンクがありません")}},
        {"/untitled", server.Url("/untitled.xml"), "", {Sjis("フィードにタイトルがありません")}},
        {"/gone", "", "", {Sjis("ページを読み込めませんでした: HTTP 404")}},
        {"/broken-feed", server.Url("/feed-500.xml"), "", {Sjis("フィードを読み込めませんでした: HTTP 500")}},
        {"/false-utf8", "", "", {"UTF-8 Unknown code."}},
    };
    WindowPart<QToolButton>("addSiteButton")->click();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Only the errors this row adds are compared, counted from shown_before onward.
        const size_t shown_before = dialogs.errors().size();
        // The title is reset to old before each check, so an empty expected title proves the check
        // cleared it.
        TitleEdit()->setText(QStringLiteral("old"));
        CheckUrl(server.Url(row.path));
        EXPECT_EQ(FeedEdit()->text(), QString::fromStdString(row.feed));
        EXPECT_EQ(TitleEdit()->text(), row.title);
        const std::vector<std::string> errors = dialogs.errors();
        EXPECT_EQ(std::vector<std::string>(errors.begin() + static_cast<long>(shown_before), errors.end()),
                  row.errors);
        // Whatever the outcome, both buttons are enabled again and the status label is empty
        // afterwards.
        EXPECT_TRUE(Part<QPushButton>("checkSiteButton")->isEnabled());
        EXPECT_TRUE(Part<QPushButton>("registerSiteButton")->isEnabled());
        EXPECT_TRUE(Part<QLabel>("registrationStatusLabel")->text().isEmpty());
    }

    // A lone slash between spaces counts as no URL: the error shows at once and no check starts.
    UrlEdit()->setText(QStringLiteral("  /  "));
    Click("checkSiteButton");
    EXPECT_EQ(dialogs.errors().back(), Sjis("サイトURLが入力されていません"));
    EXPECT_FALSE(Dialog()->Busy());

    // Paste-and-check copies the clipboard text into the URL field and then runs the same check.
    QApplication::clipboard()->setText(QString::fromStdString(server.Url("/notes/index.html")));
    Click("pasteAndCheckButton");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(UrlEdit()->text(), QString::fromStdString(server.Url("/notes/index.html")));
    EXPECT_EQ(TitleEdit()->text(), QStringLiteral("Atom Notes"));
}

TEST_F(RegistrationWindow, CancelAndClosingCutACheckOfASilentServer) {
    // It accepts the connection but, as the busy state below shows, sends no answer, so the check
    // can only end by cancel or close.
    test::SilentServer silent;
    WindowPart<QToolButton>("addSiteButton")->click();
    UrlEdit()->setText(QString::fromStdString(silent.Url("/")));
    Click("checkSiteButton");
    // While busy, both buttons are disabled and the label shows the loading message.
    ASSERT_TRUE(Dialog()->Busy());
    EXPECT_FALSE(Part<QPushButton>("checkSiteButton")->isEnabled());
    EXPECT_FALSE(Part<QPushButton>("registerSiteButton")->isEnabled());
    EXPECT_EQ(Part<QLabel>("registrationStatusLabel")->text(),
              QStringLiteral("サイトデータを読み込んでいます"));
    // The window keeps working meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.accepted() > 0; }, 5000));
    QTest::qWait(100);
    EXPECT_TRUE(Dialog()->Busy());

    // Cancel ends the check but keeps the dialog open, with the feed field still empty.
    Click("cancelRegistrationButton");
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_TRUE(Part<QPushButton>("checkSiteButton")->isEnabled());
    EXPECT_TRUE(FeedEdit()->text().isEmpty());

    Click("checkSiteButton");
    ASSERT_TRUE(Dialog()->Busy());
    // Closing the dialog also ends a running check; neither way shows an error.
    Dialog()->close();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_TRUE(dialogs.errors().empty());
}

TEST_F(RegistrationWindow, AFolderIsRegisteredWhereItAnswersWithoutARedirect) {
    WindowPart<QToolButton>("addSiteButton")->click();
    // The check follows the redirect and puts /folder/ in the URL field, so the site is stored
    // under that address.
    CheckUrl(server.Url("/folder"));
    EXPECT_EQ(UrlEdit()->text(), QString::fromStdString(server.Url("/folder/")));
    Click("registerSiteButton");
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(StoredSite(server.Url("/folder/")).Title, ToCp932(kBlogTitle));
    EXPECT_TRUE(dialogs.errors().empty());
}

TEST_F(RegistrationWindow, RegistersANewSiteAndSavesTheCatalogue) {
    const int before = form->State().allSites.Count();
    WindowPart<QToolButton>("addSiteButton")->click();
    // The trailing space is dropped: the site is found under the URL without it.
    CheckUrl(server.Url("/blog") + " ");
    Categories()->setCurrentIndex(1);
    // Unchecked, HEAD checking stays on and HeadCheck is stored empty; the checked box stores
    // Skip.
    SkipHead()->setChecked(false);
    Click("registerSiteButton");

    EXPECT_FALSE(Dialog()->isVisible());
    ASSERT_EQ(form->State().allSites.Count(), before + 1);
    const SiteRecord site = StoredSite(server.Url("/blog"));
    EXPECT_EQ(site.Title, ToCp932(kBlogTitle));
    EXPECT_EQ(site.RssUrl, server.Url("/Blog/Feed.XML"));
    EXPECT_EQ(site.Category, Sjis("ソフトウェア"));
    EXPECT_EQ(site.HeadCheck, "");
    // 19 characters, the length of the dates written as 2008/05/31 23:00:00 in these tests.
    EXPECT_EQ(site.Registered.size(), 19u);
    // The feed the check read gave the dates: no second download.
    EXPECT_TRUE(probed.empty());
    Catalogue saved;
    ASSERT_TRUE(LoadCatalogue(home.File("Blogs.dat"), saved));
    // The new site is appended, so its index in the saved file equals the count before.
    EXPECT_EQ(IndexOfSiteUrl(saved.all_sites, server.Url("/blog")), before);
    EXPECT_TRUE(dialogs.errors().empty());
}

TEST_F(RegistrationWindow, TheCheckedFeedDatesTheSiteAndATypedFeedIsSavedOnceProbed) {
    // Fixes the zone, so the feed's +0900 dates and the GMT Last-Modified both come out as 23:00
    // local time.
    test::ScopedTimeZone zone("JST-9");
    WindowPart<QToolButton>("addSiteButton")->click();
    CheckUrl(server.Url("/dated"));
    SkipHead()->setChecked(false);
    Click("registerSiteButton");
    EXPECT_TRUE(probed.empty());
    Catalogue saved;
    ASSERT_TRUE(LoadCatalogue(home.File("Blogs.dat"), saved));
    const int at = IndexOfSiteUrl(saved.all_sites, server.Url("/dated"));
    ASSERT_GE(at, 0);
    // The newest entry, not the pinned one; the HEAD date from the feed's own answer.
    EXPECT_EQ(ParseSiteLine(saved.all_sites.GetView(at)).LastUpdate, "2008/05/31 23:00:00");
    EXPECT_EQ(ParseSiteLine(saved.all_sites.GetView(at)).HeadDate, "2008/05/31 23:00:00");

    // A feed URL typed by hand was not read: the site is probed, and the dates the probe
    // writes reach the file when it ends, not at the next close.
    std::function<void()> probe_ended;
    // This probe keeps its ended callback, so the test can end the probe itself after writing the
    // dates.
    form->State().checkSite = [&](const std::string& url, QObject*, std::function<void()> ended) {
        probed.push_back(url);
        probe_ended = std::move(ended);
    };
    WindowPart<QToolButton>("addSiteButton")->click();
    UrlEdit()->setText(QStringLiteral("http://typed.example/"));
    TitleEdit()->setText(QStringLiteral("Typed"));
    FeedEdit()->setText(QStringLiteral("http://typed.example/feed"));
    Click("registerSiteButton");
    // The probe gets the typed URL without its final slash.
    ASSERT_EQ(probed, (std::vector<std::string>{"http://typed.example"}));
    ASSERT_TRUE(probe_ended);
    const int index = IndexOfSiteUrl(form->State().allSites, "http://typed.example");
    ASSERT_GE(index, 0);
    SiteRecord probed_site = ParseSiteLine(form->State().allSites.GetView(index));
    // Writes the date a probe would write, then ends the probe; the saved file must hold it
    // straight away.
    probed_site.LastUpdate = "2008/05/30 07:00:00";
    form->State().allSites.Put(index, FormatSiteLine(probed_site));
    probe_ended();
    ASSERT_TRUE(LoadCatalogue(home.File("Blogs.dat"), saved));
    EXPECT_EQ(ParseSiteLine(saved.all_sites.GetView(IndexOfSiteUrl(saved.all_sites, "http://typed.example")))
                  .LastUpdate,
              "2008/05/30 07:00:00");
}

// With the keyboard: type the URL, Enter on the check button (as a click leaves the
// focus there), then Enter registers what the check found instead of checking again.
TEST_F(RegistrationWindow, AfterASuccessfulCheckEnterRegisters) {
    const int before = form->State().allSites.Count();
    WindowPart<QToolButton>("addSiteButton")->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog()));
    // The dialog must be the active window for the focus checks below to hold.
    QApplication::setActiveWindow(Dialog());
    QTRY_VERIFY(Dialog()->isActiveWindow());
    UrlEdit()->setText(QString::fromStdString(server.Url("/blog")));
    auto* check = Part<QPushButton>("checkSiteButton");
    // A mouse click leaves the focus on the check button; a successful check moves it to the
    // register button.
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(TitleEdit()->text(), kBlogTitle);
    EXPECT_EQ(QApplication::focusWidget(), Part<QPushButton>("registerSiteButton"));
    EXPECT_TRUE(Part<QPushButton>("registerSiteButton")->isDefault());

    // Return on the focused register button registers the site and closes the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(form->State().allSites.Count(), before + 1);
    EXPECT_EQ(StoredSite(server.Url("/blog")).Title, ToCp932(kBlogTitle));

    // A check that finds nothing gives the focus back to the URL.
    WindowPart<QToolButton>("addSiteButton")->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog()));
    QApplication::setActiveWindow(Dialog());
    UrlEdit()->setText(QString::fromStdString(server.Url("/plain")));
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    // A check that finds no feed puts the focus back in the URL field for a correction.
    EXPECT_EQ(QApplication::focusWidget(), UrlEdit());
}

TEST_F(RegistrationWindow, EditingKeepsTheStampAndANewSiteStartsEmpty) {
    const int count = form->State().allSites.Count();
    // Read before the edit, to compare the stamp and feed URL afterwards.
    const SiteRecord before = StoredSite("http://blog1.example.jp/");
    SelectFirstSite();
    test::TriggerPart(form.get(), "editSiteAction");
    ASSERT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(UrlEdit()->text(), QStringLiteral("http://blog1.example.jp/"));
    EXPECT_EQ(TitleEdit()->text(), QStringLiteral("毎日のお弁当日記"));
    EXPECT_EQ(FeedEdit()->text(), FromCp932(before.RssUrl));
    EXPECT_EQ(Categories()->currentText(), QStringLiteral("日記"));
    // The skip box is checked exactly when the stored HeadCheck holds any text.
    EXPECT_EQ(SkipHead()->isChecked(), !before.HeadCheck.empty());

    // Stored under its own Url, final "/" and all: the edit replaces the site, keeping its
    // registration stamp and dropping the dates the checks fill in again.
    TitleEdit()->setText(QStringLiteral("お弁当"));
    SkipHead()->setChecked(true);
    Click("registerSiteButton");
    EXPECT_FALSE(Dialog()->isVisible());
    ASSERT_EQ(form->State().allSites.Count(), count);
    // Expected: the new title, the same URL, the old stamp, category and feed URL, and Skip for
    // the checked box, with every other field empty.
    EXPECT_EQ(StoredSite("http://blog1.example.jp/"),
              (SiteRecord{Sjis("お弁当"), "http://blog1.example.jp/", "", before.Registered, "", Sjis("日記"),
                          before.RssUrl, "", "Skip"}));
    // An edit probes the site again under its stored URL, final slash included.
    EXPECT_EQ(probed, (std::vector<std::string>{"http://blog1.example.jp/"}));

    // Opening for a new site clears the fields, checks skip HEAD and leaves no category chosen.
    WindowPart<QToolButton>("addSiteButton")->click();
    EXPECT_TRUE(UrlEdit()->text().isEmpty());
    EXPECT_TRUE(TitleEdit()->text().isEmpty());
    EXPECT_TRUE(FeedEdit()->text().isEmpty());
    EXPECT_TRUE(SkipHead()->isChecked());
    EXPECT_EQ(Categories()->currentIndex(), -1);

    // A host written in other letters is the same site: registered again, as now written,
    // with its registration stamp.
    UrlEdit()->setText(QStringLiteral("http://BLOG1.example.jp/"));
    TitleEdit()->setText(QStringLiteral("大文字"));
    Click("registerSiteButton");
    EXPECT_EQ(form->State().allSites.Count(), count);
    EXPECT_EQ(StoredSite("http://BLOG1.example.jp").Title, Sjis("大文字"));
    EXPECT_EQ(StoredSite("http://BLOG1.example.jp").Registered, before.Registered);
}

// Characters CP932 lacks: shown in the fields and the site list, stored as references; a
// typed reference comes back as typed; control characters are named, not lost unsaid.
TEST_F(RegistrationWindow, KeepsCharactersShiftJisLacks) {
    // Typed into the edit of a listed site, shown again as typed.
    const QString typed = QStringLiteral("お弁当♡🐱&#9825;");
    SelectFirstSite();
    test::TriggerPart(form.get(), "editSiteAction");
    ASSERT_TRUE(Dialog()->isVisible());
    TitleEdit()->setText(typed);
    Click("registerSiteButton");
    EXPECT_FALSE(Dialog()->isVisible());
    // ♡ and 🐱 become decimal references, and the typed &#9825; has its & written as &#38;, so it
    // reads back as typed.
    const std::string stored = Sjis("お弁当") + "&#9825;&#128049;&#38;#9825;";
    EXPECT_EQ(StoredSite("http://blog1.example.jp/").Title, stored);
    auto* list = WindowPart<QTableView>("siteList");
    // Column 1 of the site list shows the decoded title, not the references.
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), typed);
    SelectFirstSite();
    test::TriggerPart(form.get(), "editSiteAction");
    ASSERT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(TitleEdit()->text(), typed);

    // A TAB pasted into the title would split the site's line: refused, with its name.
    TitleEdit()->setText(QStringLiteral("a\tb"));
    Click("registerSiteButton");
    EXPECT_EQ(dialogs.errors(),
              (std::vector<std::string>{Sjis("サイトタイトルには制御文字 (U+0009) を保存できません")}));
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(StoredSite("http://blog1.example.jp/").Title, stored);
    // Cancel closes the dialog so the add button can reopen it empty.
    Click("cancelRegistrationButton");

    // Read from the feed: the characters in the field, their references in the catalogue.
    WindowPart<QToolButton>("addSiteButton")->click();
    CheckUrl(server.Url("/neko"));
    EXPECT_EQ(TitleEdit()->text(), QStringLiteral("猫と暮らす♡日々のこと 🐱"));
    Click("registerSiteButton");
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(StoredSite(server.Url("/neko")).Title,
              Sjis("猫と暮らす") + "&#9825;" + Sjis("日々のこと ") + "&#128049;");

    // A feed's title over several lines is one line; what it loses is said.
    WindowPart<QToolButton>("addSiteButton")->click();
    CheckUrl(server.Url("/lines"));
    EXPECT_EQ(TitleEdit()->text(), QStringLiteral("猫の 日記です"));
    // The last error names U+0007, the control character removed from the title.
    EXPECT_EQ(dialogs.errors().back(), Sjis("タイトルの制御文字は保存できないため取り除きました: U+0007"));
}

TEST_F(RegistrationWindow, RefusesASiteWithoutTitleAndKeepsTheDialogOpen) {
    const int count = form->State().allSites.Count();
    WindowPart<QToolButton>("addSiteButton")->click();
    UrlEdit()->setText(QStringLiteral("http://new.example.jp/"));
    // ASCII and full-width spaces only: the title counts as empty, so nothing is stored or probed.
    TitleEdit()->setText(QStringLiteral(" \u3000 "));
    Click("registerSiteButton");
    EXPECT_EQ(dialogs.errors(), (std::vector<std::string>{Sjis("必要事項が入力されていません")}));
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(UrlEdit()->text(), QStringLiteral("http://new.example.jp/"));
    EXPECT_EQ(form->State().allSites.Count(), count);
    EXPECT_TRUE(probed.empty());
}

TEST_F(RegistrationWindow, AFailedSaveIsReportedAndTheSiteStays) {
    std::filesystem::remove(home.File("Blogs.dat"));
    // A folder under the catalogue's name makes the save fail.
    std::filesystem::create_directory(home.File("Blogs.dat"));  // no file can be written there
    WindowPart<QToolButton>("addSiteButton")->click();
    UrlEdit()->setText(QStringLiteral("http://new.example.jp"));
    TitleEdit()->setText(QStringLiteral("新しい"));
    Click("registerSiteButton");
    ASSERT_EQ(dialogs.errors().size(), 1u);
    const std::string error = dialogs.errors()[0];
    // rfind from position 0 tests for a prefix: the message, CRLF, the file path, CRLF.
    EXPECT_EQ(
        error.rfind(Sjis("ファイルを保存できませんでした") + "\r\n" + home.File("Blogs.dat") + "\r\n", 0), 0u)
        << error;
    // The site stays in memory although the save failed.
    EXPECT_GE(IndexOfSiteUrl(form->State().allSites, "http://new.example.jp"), 0);
    std::filesystem::remove(home.File("Blogs.dat"));
}

TEST_F(RegistrationWindow, SeriesRegistrationChecksEachUrlAndReports) {
    WindowPart<QToolButton>("addSiteButton")->click();
    Categories()->setCurrentIndex(0);
    Part<QToolButton>("seriesToggleButton")->click();
    const std::string blog = server.Url("/blog");
    const std::string notes = server.Url("/notes/index.html");
    const std::string plain = server.Url("/plain");
    // A blank line, the blog twice (once with a final slash), a page without a feed, the Atom page
    // and a site already in the catalogue.
    Part<QPlainTextEdit>("seriesUrlsEditor")
        ->setPlainText(QString::fromStdString(blog + "\n\n" + blog + "/\n" + plain + "\n" + notes +
                                              "\nhttp://blog1.example.jp/\n"));
    const int count = form->State().allSites.Count();

    // Answering No to the confirmation registers nothing, and only that one question is shown.
    dialogs.Answer(DialogResult::No);
    Click("registerSiteButton");
    EXPECT_EQ(form->State().allSites.Count(), count);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].message, Sjis("複数のURLを連続で登録します"));

    dialogs.Answer(DialogResult::Yes);
    Click("registerSiteButton");
    ASSERT_TRUE(Dialog()->Busy());
    // Three URLs are checked (blog, plain and notes): the blank line is skipped, blog/ is the same
    // site as blog, and blog1 is already listed.
    EXPECT_TRUE(Part<QLabel>("registrationStatusLabel")->text().startsWith(QStringLiteral("1/3 ")));
    ASSERT_TRUE(WaitIdle());

    // Two new sites: blog and notes.
    EXPECT_EQ(form->State().allSites.Count(), count + 2);
    EXPECT_EQ(StoredSite(blog).Title, ToCp932(kBlogTitle));
    EXPECT_EQ(StoredSite(blog).Category, Sjis("日記"));
    // The skip box starts checked for a new dialog, so series sites get Skip.
    EXPECT_EQ(StoredSite(blog).HeadCheck, "Skip");
    EXPECT_EQ(StoredSite(notes).Title, "Atom Notes");
    EXPECT_EQ(IndexOfSiteUrl(form->State().allSites, plain), -1);
    // Series sites take their dates from the feed each check read, so nothing is probed.
    EXPECT_TRUE(probed.empty());
    ASSERT_EQ(dialogs.errors().size(), 1u);
    // One summary box: the registered count and URLs, a blank line, then each refused URL with two
    // spaces and its reason; blog1 is listed without its final slash.
    EXPECT_EQ(dialogs.errors()[0], Sjis("登録しました: 2\r\n") + blog + "\r\n" + notes + "\r\n\r\n" +
                                       Sjis("登録しませんでした: 2\r\n") + "http://blog1.example.jp  " +
                                       Sjis("登録済みのURLです") + "\r\n" + plain + "  " +
                                       Sjis("ページにフィードへのリンクがありません") + "\r\n");
    Catalogue saved;
    ASSERT_TRUE(LoadCatalogue(home.File("Blogs.dat"), saved));
    EXPECT_GE(IndexOfSiteUrl(saved.all_sites, notes), 0);
}

TEST_F(RegistrationWindow, CancelEndsASeriesAfterTheCurrentSite) {
    WindowPart<QToolButton>("addSiteButton")->click();
    Part<QToolButton>("seriesToggleButton")->click();
    const std::string blog = server.Url("/blog");
    const std::string notes = server.Url("/notes/index.html");
    Part<QPlainTextEdit>("seriesUrlsEditor")->setPlainText(QString::fromStdString(blog + "\n" + notes));
    dialogs.Answer(DialogResult::Yes);
    // Cancel clicked while the first site is being checked lets that site finish, and lists the
    // rest as stopped.
    Click("registerSiteButton");
    ASSERT_TRUE(Dialog()->Busy());
    Click("cancelRegistrationButton");
    ASSERT_TRUE(WaitIdle());

    EXPECT_GE(IndexOfSiteUrl(form->State().allSites, blog), 0);
    EXPECT_EQ(IndexOfSiteUrl(form->State().allSites, notes), -1);
    EXPECT_EQ(dialogs.errors(), (std::vector<std::string>{Sjis("登録しました: 1\r\n") + blog + "\r\n\r\n" +
                                                          Sjis("登録しませんでした: 1\r\n") + notes + "  " +
                                                          Sjis("中止しました") + "\r\n"}));
    // The dialog stays open with registration enabled after a cancelled series.
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_TRUE(Part<QPushButton>("registerSiteButton")->isEnabled());
}

TEST_F(RegistrationWindow, CategoryBoxFollowsNewCategories) {
    // The scripted host types the name the window's add-category prompt asks for; the dialog's box
    // gains it as a third item.
    dialogs.Type(Sjis("旅行"));
    test::ClickPart(form.get(), "addCategoryButton");
    EXPECT_GE(Categories()->findText(QStringLiteral("旅行")), 0);
    EXPECT_EQ(Categories()->count(), 3);
}

TEST_F(RegistrationWindow, SingleSendTitleButtonFillsTheTitleFromTheFeed) {
    // These fields belong to the main window, not the dialog; the title button fetches the feed
    // title into siteTitleEdit.
    auto* url = WindowPart<QLineEdit>("siteUrlEdit");
    auto* title = WindowPart<QLineEdit>("siteTitleEdit");
    auto* button = WindowPart<QToolButton>("fetchSiteTitleButton");
    struct Row {
        const char* path;
        QString title;
        std::vector<std::string> errors;
    };
    const Row rows[] = {
        {"/blog", kBlogTitle, {}},
        {"/plain", "", {Sjis("ページにフィードへのリンクがありません")}},
        {"/false-utf8", "old", {"UTF-8 Unknown code."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const size_t shown_before = dialogs.errors().size();
        url->setText(QString::fromStdString(server.Url(row.path)));
        title->setText(QStringLiteral("old"));
        button->click();
        // The button stays disabled until the fetch ends, which the wait below relies on.
        EXPECT_FALSE(button->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 10000));
        EXPECT_EQ(title->text(), row.title);
        const std::vector<std::string> errors = dialogs.errors();
        EXPECT_EQ(std::vector<std::string>(errors.begin() + static_cast<long>(shown_before), errors.end()),
                  row.errors);
    }
    // None of these fetches opens the registration dialog.
    EXPECT_FALSE(Dialog()->isVisible());
}

}  // namespace
}  // namespace zq
