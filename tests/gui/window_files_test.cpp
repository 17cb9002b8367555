// The data folder's files through the real window: the settings kept from one start to the
// next, the folder's lock, a damaged catalogue kept aside, and what the close must not lose.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <QAction>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "app/changed_sites_sender.h"
#include "app/editor_widget.h"
#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/registration_dialog.h"
#include "app/send_log_page.h"
#include "app/single_send_page.h"
#include "app/update_check_controller.h"
#include "app/window_placement.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "core/settings/settings_file.h"
#include "platform/code_page.h"
#include "platform/data_folder_lock.h"
#include "support/child_process.h"
#include "support/local_http_server.h"
#include "support/lock_holder.h"
#include "support/ping_replies.h"
#include "support/scripted_dialog_host.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

namespace fs = std::filesystem;

const std::string kFixture = std::string(ZQ_FIXTURE_DIR) + "/catalogue.dat";

std::string Join(const QRect& r) {
    return std::to_string(r.x()) + "\t" + std::to_string(r.y()) + "\t" + std::to_string(r.width()) + "\t" +
           std::to_string(r.height());
}

// The settings file as the window writes it, from its key-value lines and the four values.
std::string SettingsText(const std::string& key_values, int tree_width, int list_count, int single_count,
                         int check_list_height) {
    auto section = [](const std::string& key, int value) {
        return "<!--" + key + "\t_Props_\t-->" + std::to_string(value) + "<!--/" + key + "\t_Props_\t-->";
    };
    return key_values + "\t#_ZQDivKeyValues_#\t\t#_ZQDivMultiLine_#\t" +
           section("ftBlogCategories.width", tree_width) + "\r\n" +
           section("seAutoPingSelCount.value", list_count) + "\r\n" +
           section("seSelectedPingCount.value", single_count) + "\r\n" +
           section("clbPingList.height", check_list_height) + "\t#_ZQDivComponent_#\t\r\n";
}

class WindowFiles : public ::testing::Test {
protected:
    void TearDown() override { form.reset(); }

    // A window started on the folder; false when its start stopped.
    bool Start(const std::string& folder, QWidget* registration_dialog = nullptr) {
        form = std::make_unique<MainWindow>();
        if (registration_dialog) form->KeepRegistrationDialogPlacement(registration_dialog);
        return form->StartUp(folder);
    }
    void Open(QWidget* registration_dialog = nullptr) {
        ASSERT_TRUE(Start(home.path(), registration_dialog));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void CloseWindow() {
        form->close();
        form.reset();
    }
    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }
    ListSendPage* ListPage() const { return Part<ListSendPage>("listSendPage"); }
    SingleSendPage* SinglePage() const { return Part<SingleSendPage>("singleSendPage"); }
    void ShowListPage() {
        Part<QTabWidget>("pageTabs")->setCurrentWidget(ListPage());
        QTRY_VERIFY(ListPage()->isVisible());
    }
    void SelectSiteRow(int row) {
        auto* list = Part<QTableView>("siteList");
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    std::unique_ptr<MainWindow> form;
};

// ---- Settings ----

TEST_F(WindowFiles, FirstRunWritesTheDocumentedSettingsLayout) {
    QDialog registration;
    registration.resize(469, 302);
    registration.move(300, 200);
    Open(&registration);
    EXPECT_FALSE(form->Settings() == nullptr);
    const QRect main_bounds = NormalGeometry(form.get());
    CloseWindow();

    EXPECT_EQ(test::ReadBytes(home.File("tavimora.ini")),
              SettingsText("Form1.Pos=" + Join(main_bounds) + "\r\nForm2.Pos=300\t200\t469\t302\r\n" +
                               "BlogDataFileName=Blogs.dat",
                           141, 0, 0, 172));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(WindowFiles, ARestartRestoresTheLayout) {
    QDialog registration;
    registration.resize(400, 250);
    Open(&registration);
    form->setGeometry(40, 50, 700, 500);
    registration.move(120, 130);
    SinglePage()->SetDrawCount(7);
    ListPage()->SetDrawCount(12);
    SinglePage()->SetUpperCheckListHeight(120);
    ShowListPage();
    ListPage()->SetCategoryTreeWidth(203);
    QTRY_COMPARE(Part<QTreeWidget>("categoryTree")->width(), 203);
    QTRY_COMPARE(form->geometry(), QRect(40, 50, 700, 500));
    CloseWindow();

    // The dialog sizes itself: only its place comes back.
    QDialog next_registration;
    next_registration.resize(410, 260);
    Open(&next_registration);
    EXPECT_EQ(form->geometry(), QRect(40, 50, 700, 500));
    EXPECT_EQ(next_registration.geometry(), QRect(120, 130, 410, 260));
    EXPECT_EQ(SinglePage()->DrawCount(), 7);
    EXPECT_EQ(ListPage()->DrawCount(), 12);
    QTRY_COMPARE(SinglePage()->UpperCheckListHeight(), 120);
    ShowListPage();
    QTRY_COMPARE(ListPage()->CategoryTreeWidth(), 203);
    CloseWindow();

    // Unchanged, and without the list page shown this time, the values stay.
    const std::string ini = test::ReadBytes(home.File("tavimora.ini"));
    EXPECT_NE(ini.find("-->203<!--/ftBlogCategories.width"), std::string::npos) << ini;
    EXPECT_NE(ini.find("-->120<!--/clbPingList.height"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Form2.Pos=120\t130\t410\t260\r\n"), std::string::npos) << ini;
}

// The schedule of the update check and the automatic ping survive a restart; the file
// of a user who never set them keeps its usual lines (the first-run test above).
TEST_F(WindowFiles, TheCheckScheduleAndAutomaticPingComeBack) {
    Open();
    form->State().SetAutoCheckMinutes(30);
    form->State().SetAutoPingChanged(true);
    CloseWindow();
    const std::string ini = test::ReadBytes(home.File("tavimora.ini"));
    EXPECT_NE(ini.find("BlogDataFileName=Blogs.dat\r\nAutoCheckMinutes=30\r\nAutoPingChanged=1"),
              std::string::npos)
        << ini;

    Open();
    EXPECT_EQ(form->State().AutoCheckMinutes(), 30);
    EXPECT_TRUE(form->State().AutoPingChanged());
    form->State().SetAutoCheckMinutes(0);
    form->State().SetAutoPingChanged(false);
    CloseWindow();

    Open();
    EXPECT_EQ(form->State().AutoCheckMinutes(), 0);
    EXPECT_FALSE(form->State().AutoPingChanged());
}

// The schedule's next run is kept across restarts: a start before it is due waits for it,
// a run that came due while the program was off runs within a minute of the start, and
// no start sweeps the sites before that. The clock and the spread are the test's.
TEST_F(WindowFiles, TheScheduleKeepsItsNextRunAcrossRestarts) {
    const QDateTime t0(QDate(2026, 12, 16), QTime(21, 0));
    const auto open_at = [this](const QDateTime& now, int spread_s) {
        form = std::make_unique<MainWindow>();
        form->ChangedSitesWatch().SetClock([now] { return now; }, [spread_s] { return spread_s; });
        ASSERT_TRUE(form->StartUp(home.path()));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    };
    const auto ms_until_run = [this] { return form->ChangedSitesWatch().MsUntilScheduledRun(); };
    // A long timer may be coarse: Qt lets it fire up to 5 % late.
    const auto expect_run_in = [&](int ms) {
        EXPECT_GT(ms_until_run(), ms - 2000);
        EXPECT_LE(ms_until_run(), ms + ms / 20);
    };

    open_at(t0, 0);
    EXPECT_FALSE(form->State().NextAutoCheck().isValid());
    form->State().SetAutoCheckMinutes(30);
    EXPECT_EQ(form->State().NextAutoCheck(), t0.addSecs(30 * 60));
    CloseWindow();

    // Ten minutes later: the run stays where it was, twenty minutes away, and nothing runs.
    open_at(t0.addSecs(10 * 60), 0);
    EXPECT_EQ(form->State().NextAutoCheck(), t0.addSecs(30 * 60));
    expect_run_in(20 * 60 * 1000);
    EXPECT_FALSE(form->State().checking);
    CloseWindow();

    // Due while the program was off: it runs the spread after the start, not at once.
    open_at(t0.addSecs(45 * 60), 42);
    EXPECT_EQ(form->State().NextAutoCheck(), t0.addSecs(45 * 60 + 42));
    expect_run_in(42 * 1000);
    EXPECT_FALSE(form->State().checking);
    CloseWindow();

    // Its time comes: the check runs, and the run after it is kept before it starts.
    const QDateTime later = t0.addSecs(2 * 3600);
    open_at(later, 0);
    QSignalSpy runs(&form->UpdateChecks(), &UpdateCheckController::runEnded);
    QTRY_COMPARE(runs.count(), 1);
    EXPECT_EQ(form->State().NextAutoCheck(), later.addSecs(30 * 60));
    CloseWindow();
    open_at(later.addSecs(60), 0);
    EXPECT_EQ(form->State().NextAutoCheck(), later.addSecs(30 * 60));
    EXPECT_FALSE(form->State().checking);

    // Switched off and on again, the period begins anew.
    form->State().SetAutoCheckMinutes(0);
    EXPECT_EQ(ms_until_run(), -1);
    CloseWindow();
    open_at(later.addSecs(3600), 0);
    EXPECT_FALSE(form->State().NextAutoCheck().isValid());
    form->State().SetAutoCheckMinutes(15);
    EXPECT_EQ(form->State().NextAutoCheck(), later.addSecs(3600 + 15 * 60));
}

TEST(FirstScheduledRun, WaitsForTheStoredRunRunsAMissedOneSoonAndNeverWaitsMoreThanAPeriod) {
    constexpr std::int64_t now = 1'800'000'000;
    constexpr std::int64_t period = 30 * 60;
    struct Row {
        const char* name;
        std::int64_t stored;
        std::int64_t expected;
    };
    const Row rows[] = {
        {"none stored: a whole period", 0, now + period},
        {"ahead: kept", now + 600, now + 600},
        {"due this very second: the spread", now, now + 17},
        {"missed while off: the spread", now - 7 * 86400, now + 17},
        {"beyond a period shortened meanwhile: one period", now + 3 * period, now + period},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FirstScheduledRun(row.stored, now, period, 17), row.expected) << row.name;
}

TEST_F(WindowFiles, AStoredSizeLargerThanTheScreenComesBackFitting) {
    // Stored at 2400 × 1400 (1200 × 700 at 200 %); the test screen is 800 × 800.
    test::WriteBytes(
        home.File("tavimora.ini"),
        SettingsText("Form1.Pos=100\t80\t2400\t1400\r\nBlogDataFileName=Blogs.dat", 141, 0, 0, 172));
    Open();
    // The whole window, frame and all, is on the screen, and as large as the screen lets it.
    const QRect screen = form->screen()->availableGeometry();
    const QRect frame = form->frameGeometry();
    EXPECT_TRUE(screen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "×" << frame.height();
    EXPECT_GE(form->width(), screen.width() - 16);
    EXPECT_GE(form->height(), screen.height() - 48);
}

// The registration dialog opens centred on the main window the first time, and a run in
// which it was never opened does not store it at the screen's corner.
TEST_F(WindowFiles, TheRegistrationDialogFirstOpensCentredOnTheMainWindow) {
    const auto centred_on_main = [this](const QRect& dialog) {
        const QPoint offset = dialog.center() - form->geometry().center();
        return offset.manhattanLength() <= 2;
    };
    // Earlier versions stored a dialog never shown at 0,0.
    test::WriteBytes(home.File("tavimora.ini"),
                     SettingsText("Form1.Pos=60\t50\t700\t500\r\nForm2.Pos=0\t0\t469\t302\r\n"
                                  "BlogDataFileName=Blogs.dat",
                                  141, 0, 0, 172));
    Open();
    form->Registration()->OpenForNewSite();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Registration()));
    EXPECT_TRUE(centred_on_main(form->Registration()->geometry()));
    form->Registration()->close();
    CloseWindow();

    // A run without the dialog stores the place it would open at, centred on the window.
    fs::remove(home.File("tavimora.ini"));
    Open();
    form->setGeometry(100, 90, 600, 400);
    QTRY_COMPARE(form->geometry(), QRect(100, 90, 600, 400));
    const QSize dialog_size = form->Registration()->size();
    CloseWindow();
    const std::string ini = test::ReadBytes(home.File("tavimora.ini"));
    QRect expected(QPoint(0, 0), dialog_size);
    expected.moveCenter(QRect(100, 90, 600, 400).center());
    EXPECT_NE(ini.find("Form2.Pos=" + Join(expected) + "\r\n"), std::string::npos) << ini;

    // That place is kept by the next start, and the dialog opens there.
    Open();
    form->Registration()->OpenForNewSite();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Registration()));
    EXPECT_EQ(form->Registration()->geometry().topLeft(), expected.topLeft());
    form->Registration()->close();
}

TEST_F(WindowFiles, AMaximisedWindowStoresAndComesBackWithItsNormalBounds) {
    Open();
    form->setGeometry(30, 40, 520, 310);
    QTRY_COMPARE(form->geometry(), QRect(30, 40, 520, 310));
    form->showMaximized();
    QTRY_VERIFY(form->isMaximized());
    CloseWindow();
    EXPECT_NE(test::ReadBytes(home.File("tavimora.ini")).find("Form1.Pos=30\t40\t520\t310\r\n"),
              std::string::npos);

    Open();
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->geometry(), QRect(30, 40, 520, 310));
}

TEST_F(WindowFiles, TheStoredCatalogueNameChoosesTheFileAndIsSavedThere) {
    fs::copy_file(kFixture, home.File("Other.dat"));
    test::WriteBytes(home.File("tavimora.ini"), SettingsText("BlogDataFileName= Other.dat ", 141, 0, 0, 172));
    Open();
    EXPECT_EQ(form->State().allSites.Count(), 3);
    Part<EditorWidget>("commonServersEditor")->SetAllText(QStringLiteral("http://new.example/rpc"));
    CloseWindow();

    EXPECT_FALSE(fs::exists(home.File("Blogs.dat")));
    Catalogue saved;
    ASSERT_TRUE(LoadCatalogue(home.File("Other.dat"), saved));
    EXPECT_EQ(saved.common_pings, "http://new.example/rpc");
    EXPECT_EQ(saved.all_sites.Count(), 3);
    EXPECT_NE(
        test::ReadBytes(home.File("tavimora.ini")).find("BlogDataFileName=Other.dat\t#_ZQDivKeyValues_#"),
        std::string::npos);
}

TEST_F(WindowFiles, ACatalogueNameReachingOutOfTheFolderIsIgnored) {
    // The data folder inside an outer one, with catalogues a name could reach.
    const std::string data = home.File("data");
    fs::create_directories(home.File("data/sub"));
    fs::copy_file(kFixture, home.File("Outside.dat"));
    fs::copy_file(kFixture, home.File("data/sub/Inner.dat"));
    for (const char* name : {"../Outside.dat", "sub/Inner.dat", "..", "sub/../../Outside.dat"}) {
        SCOPED_TRACE(name);
        test::WriteBytes(data + "/tavimora.ini",
                         SettingsText(std::string("BlogDataFileName=") + name, 141, 0, 0, 172));
        ASSERT_TRUE(Start(data));
        EXPECT_EQ(form->State().allSites.Count(), 0);
        CloseWindow();
        EXPECT_TRUE(fs::is_regular_file(data + "/Blogs.dat"));
        EXPECT_EQ(test::ReadBytes(home.File("Outside.dat")), test::ReadBytes(kFixture));
        EXPECT_EQ(test::ReadBytes(home.File("data/sub/Inner.dat")), test::ReadBytes(kFixture));
        EXPECT_NE(test::ReadBytes(data + "/tavimora.ini").find("BlogDataFileName=Blogs.dat\t"),
                  std::string::npos);
        fs::remove(data + "/Blogs.dat");
    }
}

// The settings file named as the catalogue: each would overwrite the other at close.
TEST_F(WindowFiles, ACatalogueNamedLikeTheProgramsOwnFilesIsIgnored) {
    fs::copy_file(kFixture, home.File("Blogs.dat"));
    for (const char* name : {"tavimora.ini", "tavimora.lock", "PingsFaultList.dat"}) {
        SCOPED_TRACE(name);
        const std::string settings = SettingsText(std::string("BlogDataFileName=") + name, 141, 0, 0, 172);
        test::WriteBytes(home.File("tavimora.ini"), settings);
        if (std::string(name) == "PingsFaultList.dat") test::WriteBytes(home.File(name), "one\r\n");
        Open();
        EXPECT_EQ(form->State().allSites.Count(), 3);
        EXPECT_TRUE(dialogs.shown().empty()) << dialogs.shown().front().message;
        CloseWindow();
        const std::string ini = test::ReadBytes(home.File("tavimora.ini"));
        EXPECT_NE(ini.find("BlogDataFileName=Blogs.dat\t"), std::string::npos) << ini;
        EXPECT_EQ(ini.find("<!--"), ini.find("<!--ftBlogCategories.width"));  // no catalogue in it
        Catalogue saved;
        ASSERT_TRUE(LoadCatalogue(home.File("Blogs.dat"), saved));
        EXPECT_EQ(saved.all_sites.Count(), 3);
        if (std::string(name) == "PingsFaultList.dat") {
            EXPECT_EQ(test::ReadBytes(home.File(name)), "one\r\n");
        }
    }
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().filename().string().find(".damaged"), std::string::npos) << entry.path();
}

// ---- The folder's lock ----

TEST_F(WindowFiles, AFolderInUseStopsTheStartWithoutTouchingAFile) {
    fs::copy_file(kFixture, home.File("Blogs.dat"));
    const std::string leftover = home.File(".Blogs.dat.zqtmp999999-1");
    test::WriteBytes(leftover, "half a save");
    test::ChildProcess other(test::HoldDataFolderLock(home.path()));
    ASSERT_EQ(other.ReadLine(std::chrono::seconds(20)), "locked");
    const auto entries = home.Entries();

    EXPECT_FALSE(Start(home.path()));
    ASSERT_EQ(dialogs.errors().size(), 1u);
    EXPECT_NE(dialogs.errors()[0].find(home.path()), std::string::npos);
    EXPECT_NE(dialogs.errors()[0].find(Sjis("使用中")), std::string::npos);
    EXPECT_NE(dialogs.errors()[0].find(std::to_string(other.pid())), std::string::npos);
    form->show();
    CloseWindow();
    EXPECT_EQ(home.Entries(), entries);
    EXPECT_EQ(test::ReadBytes(home.File("Blogs.dat")), test::ReadBytes(kFixture));

    // The lock of a copy that died blocks nothing; the start clears what its save left.
    other.Kill();
    Open();
    EXPECT_EQ(form->State().allSites.Count(), 3);
    EXPECT_FALSE(fs::exists(leftover));
    // While this window holds it, a second one on the folder is refused too.
    MainWindow second;
    EXPECT_FALSE(second.StartUp(home.path()));
    EXPECT_EQ(dialogs.errors().size(), 2u);
}

TEST_F(WindowFiles, AFolderThatCannotBeLockedStopsTheStart) {
    test::WriteBytes(home.File("plain"), "x");
    EXPECT_FALSE(Start(home.File("plain")));
    ASSERT_EQ(dialogs.errors().size(), 1u);
    EXPECT_NE(dialogs.errors()[0].find("plain/tavimora.lock: Not a directory"), std::string::npos);
    CloseWindow();
    EXPECT_EQ(home.Entries(), std::vector<std::string>{"plain"});
}

// ---- A damaged catalogue ----

std::string RandomBytes(size_t n) {
    std::mt19937 random(20240517);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST_F(WindowFiles, ADamagedCatalogueIsKeptAsideAndReportedOnce) {
    const std::string whole = test::ReadBytes(kFixture);
    std::string deep_tree = whole;
    // A category two levels deeper than the one before it.
    const std::string first_child = "\r\n\t" + Sjis("未分類") + "\r\n";
    ASSERT_NE(deep_tree.find(first_child), std::string::npos);
    deep_tree.replace(deep_tree.find(first_child), first_child.size(),
                      first_child + "\t\t\t" + Sjis("深すぎ") + "\r\n");
    struct Case {
        const char* name;
        std::string bytes;
        bool tree_box;
    };
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2), false},
        {"random bytes", RandomBytes(700), false},
        {"a tree line two levels too deep", deep_tree, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        test::WriteBytes(folder.File("Blogs.dat"), c.bytes);
        test::ScriptedDialogHost boxes;
        ASSERT_TRUE(Start(folder.path()));
        std::vector<std::string> copies;
        for (const std::string& entry : folder.Entries())
            if (entry.rfind("Blogs.dat.damaged-", 0) == 0) copies.push_back(entry);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(test::ReadBytes(folder.File(copies[0])), c.bytes);
        const std::vector<std::string> errors = boxes.errors();
        ASSERT_EQ(errors.size(), c.tree_box ? 2u : 1u);
        EXPECT_NE(errors.back().find(folder.File(copies[0])), std::string::npos) << errors.back();

        // The close saves what was read, and the copy stays as it was.
        form->show();
        CloseWindow();
        EXPECT_EQ(boxes.shown().size(), errors.size());
        EXPECT_EQ(test::ReadBytes(folder.File(copies[0])), c.bytes);
        // The next start finds a whole file and says nothing.
        ASSERT_TRUE(Start(folder.path()));
        EXPECT_EQ(boxes.shown().size(), errors.size());
        CloseWindow();
    }
}

TEST_F(WindowFiles, ABlogsDatThatIsAFolderStopsTheStart) {
    fs::create_directory(home.File("Blogs.dat"));
    form = std::make_unique<MainWindow>();
    EXPECT_THROW(form->StartUp(home.path()), FileError);
    form->show();
    CloseWindow();
    EXPECT_EQ(home.Entries(), (std::vector<std::string>{"Blogs.dat", "tavimora.lock"}));
}

// ---- What the close keeps ----

TEST_F(WindowFiles, ACtrlZTypedIntoAServerListCostsNoSiteAtTheNextStart) {
    fs::copy_file(kFixture, home.File("Blogs.dat"));
    Open();
    Part<EditorWidget>("commonServersEditor")
        ->SetAllText(QStringLiteral("http://a.example/rpc") + QChar(0x1A) +
                     QStringLiteral("\r\nhttp://b.example/"));
    CloseWindow();

    Open();
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(form->State().allSites.Count(), 3);
    EXPECT_EQ(form->State().personalPings.Count(), 2);
    EXPECT_EQ(Part<EditorWidget>("commonServersEditor")->Lines(),
              (QStringList{"http://a.example/rpc", "http://b.example/"}));
}

TEST_F(WindowFiles, APersonalListTypedJustBeforeTheCloseIsKept) {
    fs::copy_file(kFixture, home.File("Blogs.dat"));
    Open();
    ShowListPage();
    SelectSiteRow(0);
    Part<QTabWidget>("siteTabs")->setCurrentIndex(1);
    auto* editor = Part<EditorWidget>("personalServersEditor");
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("http://typed.example/rpc"));
    ASSERT_TRUE(editor->document()->isModified());
    CloseWindow();

    Open();
    EXPECT_NE(
        form->State().personalPings.GetValue("http://blog1.example.jp/").find("http://typed.example/rpc"),
        std::string::npos);
}

TEST_F(WindowFiles, ANulInTheFailureLogKeepsTheRestOfIt) {
    test::WriteBytes(home.File("PingsFaultList.dat"), std::string("first\r\nsec\0ond\r\nthird\r\n", 23));
    Open();
    ASSERT_TRUE(test::ShowPart(Part("failureLogEditor")));
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->Lines(), (QStringList{"first", "second", "third"}));
    CloseWindow();
    EXPECT_EQ(test::ReadBytes(home.File("PingsFaultList.dat")), "first\r\nsecond\r\nthird\r\n");
}

// The failure log file as the close writes it back: the same whether the user looked at
// the log or not (the editor takes the file's lines only when the log is first shown).
TEST_F(WindowFiles, TheFailureLogIsSavedAsItsLinesWhetherShownOrNot) {
    const struct {
        const char* name;
        std::string file;
        QStringList lines;
        std::string saved;
    } cases[] = {
        {"CR LF lines", "a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n"},
        {"LF and CR breaks, no last break", "a\nb\rc", {"a", "b", "c"}, "a\r\nb\r\nc\r\n"},
        {"empty lines kept", "a\r\n\r\n\r\n", {"a", "", ""}, "a\r\n\r\n\r\n"},
        {"one empty line", "\r\n", {""}, "\r\n"},
        {"empty file", "", {}, ""},
        {"Japanese",
         Sjis("[t] : (ブログ ⇒ http://p/)<失敗>\r\n"),
         {"[t] : (ブログ ⇒ http://p/)<失敗>"},
         Sjis("[t] : (ブログ ⇒ http://p/)<失敗>\r\n")},
    };
    for (const auto& c : cases) {
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (shown ? ", shown" : ", not shown"));
            test::WriteBytes(home.File("PingsFaultList.dat"), c.file);
            Open();
            if (shown) {
                ASSERT_TRUE(test::ShowPart(Part("failureLogEditor")));
                EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->Lines(), c.lines);
            }
            CloseWindow();
            EXPECT_EQ(test::ReadBytes(home.File("PingsFaultList.dat")), c.saved);
        }
    }
}

// A failure written before the log was first shown comes after the lines of the file.
TEST_F(WindowFiles, AFailureBeforeTheLogIsShownFollowsTheFileLines) {
    test::WriteBytes(home.File("PingsFaultList.dat"), "one\r\ntwo\r\n");
    Open();
    Part<SendLogPage>("sendLogPage")->WriteLogLine("three", 0, true);
    ASSERT_TRUE(test::ShowPart(Part("failureLogEditor")));
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->Lines(), (QStringList{"one", "two", "three"}));
    CloseWindow();
    EXPECT_EQ(test::ReadBytes(home.File("PingsFaultList.dat")), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(WindowFiles, AFailureLogThatCannotBeReadIsNotReplaced) {
    // Reading the start of /proc/self/mem fails with an I/O error, even for root.
    fs::create_symlink("/proc/self/mem", home.File("PingsFaultList.dat"));
    Open();
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->LineCount(), 0);
    CloseWindow();
    EXPECT_TRUE(fs::is_symlink(home.File("PingsFaultList.dat")));
    EXPECT_EQ(fs::read_symlink(home.File("PingsFaultList.dat")), "/proc/self/mem");
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(WindowFiles, NothingChangedWritesNothingAndShowsNoBox) {
    fs::copy_file(kFixture, home.File("Blogs.dat"));
    test::WriteBytes(home.File("PingsFaultList.dat"), "[2024/05/17 21:04:33] failed\r\n");
    // The second start makes the day's copy of the state database, once.
    for (int start = 0; start < 2; ++start) {
        Open();
        CloseWindow();
    }
    const auto entries = home.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "tavimora.db.bak"), entries.end());
    struct stat before {};
    ASSERT_EQ(::stat(home.File("tavimora.ini").c_str(), &before), 0);

    // Nothing can be written now, as in a read-only folder (the tests run as root, whom
    // file modes do not stop).
    Open();
    {
        test::FileSizeLimit nothing_fits(1);
        CloseWindow();
    }
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(home.Entries(), entries);
    struct stat after {};
    ASSERT_EQ(::stat(home.File("tavimora.ini").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(test::ReadBytes(home.File("Blogs.dat")), test::ReadBytes(kFixture));

    // A change in such a folder does say so.
    Open();
    Part<EditorWidget>("commonServersEditor")->SetAllText(QStringLiteral("http://changed.example/"));
    dialogs.Answer(DialogResult::No);
    {
        test::FileSizeLimit nothing_fits(1);
        CloseWindow();
    }
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_NE(dialogs.shown()[0].message.find(home.File("Blogs.dat")), std::string::npos);
}

// ---- Abort ----

TEST_F(WindowFiles, ASendMadeAfterAbortGoesOutWhenTheAbortedRequestEnds) {
    std::atomic<bool> release{false};
    std::atomic<int> later_hits{0};
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Post("/slow", [&](const httplib::Request&, httplib::Response& r) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            r.set_content(test::kPingAccepted, "text/xml");
        });
        s.Post("/later", [&](const httplib::Request&, httplib::Response& r) {
            ++later_hits;
            r.set_content(test::kPingAccepted, "text/xml");
        });
    });
    Open();
    auto send_to = [&](const char* path) {
        Part<EditorWidget>("commonServersEditor")->SetAllText(QString::fromStdString(server.Url(path)));
        SinglePage()->DrawServers();
        Part<QLineEdit>("siteUrlEdit")->setText(QStringLiteral("http://blog.example/"));
        Part<QLineEdit>("siteTitleEdit")->setText(QStringLiteral("日記"));
        dialogs.Answer(DialogResult::Yes);
        test::TriggerPart(form.get(), "sendSingleAction");
    };
    send_to("/slow");
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(QString::fromStdString(server.Url("/slow"))), 5000);
    test::TriggerPart(form.get(), "abortSendingAction");
    send_to("/later");
    form->UpdateActions();
    // The new send can be aborted in its turn.
    EXPECT_TRUE(test::FindPart<QAction>(form.get(), "abortSendingAction")->isEnabled());

    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 10000);
    EXPECT_EQ(later_hits.load(), 1);
    EXPECT_EQ(form->State().pingQueue.Count(), 0);
}

}  // namespace
}  // namespace zq
