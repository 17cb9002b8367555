// The catalogue through the real window: loading the catalogue file at start and saving it
// at close, categories added, deleted and dragged, sites filed, deleted and toggled, the
// personal ping editor, and list send against local servers.
#include <gtest/gtest.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "app/category_tree_view.h"
#include "app/editor_widget.h"
#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "catalogue/site_record.h"
#include "platform/code_page.h"
#include "support/local_ping_server.h"
#include "support/scripted_dialog_host.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

// The fixture catalogue: each test copies it into its home folder as Blogs.dat, and the save test
// compares the file byte for byte against it.
const std::string kFixture = std::string(ZQ_FIXTURE_DIR) + "/catalogue.dat";

// Each test gets a fresh home folder with the fixture catalogue and a shown main window. The
// helpers find named parts and act the way a user would.
class CatalogueWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(kFixture, home.File("Blogs.dat"));
        Open();
    }
    void TearDown() override { form.reset(); }

    // Replaces the window the fixture holds with a new one started on the home folder.
    void Open() {
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Looks a part up by object name. The type defaults to QWidget for plain lookups.
    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }
    void Click(const char* button) const { test::ClickPart(form.get(), button); }
    void Trigger(const char* action) const { test::TriggerPart(form.get(), action); }
    CategoryTreeView* Tree() const { return Part<CategoryTreeView>("categoryTree"); }
    QTableView* SiteList() const { return Part<QTableView>("siteList"); }
    // The texts of all items in iterator order, depth first, so the list follows the order of the
    // tree as drawn.
    QStringList TreeTexts() const {
        QStringList texts;
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it) texts << (*it)->text(0);
        return texts;
    }
    // The id of the first item with this text, or kNoNode when no item has it.
    int IdOfCategory(const QString& text) const {
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
            if ((*it)->text(0) == text) return Tree()->IdOf(*it);
        return kNoNode;
    }
    // Selects and clicks a category, as the user does.
    void ClickCategory(const QString& text) {
        QTreeWidgetItem* item = Tree()->ItemOf(IdOfCategory(text));
        // A failed ASSERT here only leaves this helper, so the test goes on and fails in its later
        // checks.
        ASSERT_NE(item, nullptr) << text.toStdString();
        Tree()->setCurrentItem(item);
        emit Tree()->itemClicked(item, 0);
    }
    // Each shown site line is parsed and its CP932 title decoded, so it can be compared with
    // Unicode strings.
    QStringList ShownTitles() const {
        QStringList titles;
        for (int i = 0; i < form->State().shownSites.Count(); ++i)
            titles << FromCp932(ParseSiteLine(form->State().shownSites.Get(i)).Title);
        return titles;
    }
    // The selected row decides which site the site commands and site drops act on.
    void SelectSiteRow(int row) {
        SiteList()->selectionModel()->select(SiteList()->model()->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    std::unique_ptr<MainWindow> form;
};

TEST_F(CatalogueWindow, StartsWithTheCatalogueAndSavesItBackUnchanged) {
    // The two system categories come first, then the fixture's categories in file order.
    EXPECT_EQ(TreeTexts(), (QStringList{"すべてのサイト", "未分類", "日記", "ソフトウェア"}));
    EXPECT_EQ(Tree()->currentItem()->text(0), QStringLiteral("すべてのサイト"));
    EXPECT_EQ(SiteList()->model()->rowCount(), 3);
    EXPECT_EQ(Part<EditorWidget>("commonServersEditor")->Lines(),
              (QStringList{"http://rpc.example.jp/ping", "http://ping.example.com/rpc2"}));
    // The first draw filled the check lists from the loaded server lists.
    EXPECT_EQ(Part<QListWidget>("commonServersList")->count(), 2);
    EXPECT_EQ(Part<QListWidget>("selectedServersList")->count(), 2);

    // Closing the window saves the catalogue. A load followed by a save must give back the same
    // bytes and show no dialog.
    form->close();
    EXPECT_EQ(test::ReadBytes(home.File("Blogs.dat")), test::ReadBytes(kFixture));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(CatalogueWindow, CategoriesShowTheirSites) {
    struct Row {
        QString category;
        QStringList titles;
    };
    // Each category and the site titles it shows, in list order.
    const Row rows[] = {
        {"すべてのサイト", {"毎日のお弁当日記", "ソフト表示の覚え書き", "旅と写真　能"}},
        {"日記", {"毎日のお弁当日記"}},
        {"未分類", {"旅と写真　能"}},
        {"ソフトウェア", {"ソフト表示の覚え書き"}},
    };
    for (const auto& r : rows) {
        ClickCategory(r.category);
        EXPECT_EQ(ShownTitles(), r.titles) << r.category.toStdString();
        EXPECT_EQ(SiteList()->model()->rowCount(), r.titles.size());
        // Row numbers start at 1 in every category.
        EXPECT_EQ(SiteList()->model()->index(0, 0).data().toString(), QStringLiteral("1"));
    }
}

TEST_F(CatalogueWindow, AddsAndDeletesCategories) {
    struct Row {
        std::optional<std::string> typed;
        const char* error;  // nullptr: added
    };
    // A worked set of names. Spaces and tabs around a name are trimmed, so the first row adds Foo,
    // and typing Foo again is a duplicate. Lower-case foo is a separate name. A name of only
    // spaces, including the full-width space, counts as empty. A system category's name is a
    // duplicate. A cancelled prompt does nothing.
    const Row rows[] = {
        {Sjis("  Foo\t"), nullptr},
        {"Foo", "既に同じ名前のカテゴリが設定されています"},
        {"foo", nullptr},
        {Sjis("　 \t"), "カテゴリ名が入力されていません"},
        {Sjis("未分類"), "既に同じ名前のカテゴリが設定されています"},
        {std::nullopt, nullptr},  // cancelled: nothing happens
    };
    for (const auto& r : rows) {
        // Each attempt first shows the prompt. A refusal adds exactly one more dialog, and a
        // success adds none.
        const size_t before = dialogs.shown().size();
        dialogs.Type(r.typed);
        Click("addCategoryButton");
        EXPECT_EQ(dialogs.shown()[before].message,
                  Sjis("カテゴリの追加") + "|" + Sjis("カテゴリ名を入力してください"));
        if (r.error) {
            ASSERT_EQ(dialogs.shown().size(), before + 2);
            EXPECT_EQ(dialogs.shown().back().message, Sjis(r.error));
        } else {
            EXPECT_EQ(dialogs.shown().size(), before + 1);
        }
    }
    EXPECT_EQ(TreeTexts(), (QStringList{"すべてのサイト", "未分類", "日記", "ソフトウェア", "Foo", "foo"}));
    // The category added last becomes the current one.
    EXPECT_EQ(Tree()->currentItem()->text(0), QStringLiteral("foo"));

    // Deleting "日記" after a confirmation makes its site uncategorised.
    ClickCategory(QStringLiteral("日記"));
    dialogs.Answer(DialogResult::Yes);
    Click("deleteCategoryButton");
    EXPECT_EQ(dialogs.shown().back().message, Sjis("選択したカテゴリを削除しますか？\r\n\r\n [日記]"));
    EXPECT_EQ(TreeTexts(), (QStringList{"すべてのサイト", "未分類", "ソフトウェア", "Foo", "foo"}));
    ClickCategory(QStringLiteral("未分類"));
    // The site of the deleted category now shows under the uncategorised category, ahead of the
    // site that was already there.
    EXPECT_EQ(ShownTitles(), (QStringList{"毎日のお弁当日記", "旅と写真　能"}));

    // System categories and no selection are refused.
    for (const QString& system : {QStringLiteral("未分類"), QStringLiteral("すべてのサイト")}) {
        ClickCategory(system);
        Click("deleteCategoryButton");
        EXPECT_EQ(dialogs.shown().back().message, Sjis("システムカテゴリは削除できません"));
    }
    Tree()->clearSelection();
    Click("deleteCategoryButton");
    EXPECT_EQ(dialogs.shown().back().message, Sjis("カテゴリが選択されていません"));
}

TEST_F(CatalogueWindow, DragsCategoriesAndFilesSites) {
    // Three categories are added for dragging, after the fixture ones.
    for (const char* name : {"A", "B", "C"}) {
        dialogs.Type(std::string(name));
        Click("addCategoryButton");
    }
    const QStringList head = {"すべてのサイト", "未分類", "日記", "ソフトウェア"};
    struct Row {
        QString dragged, target;
        QStringList tail;
    };
    // Traced from A, B, C: A dropped on B lands just after B, giving B, A, C. C dropped on A lands
    // after A, where it already is. B dropped on the all-sites root goes to the end, giving A, C,
    // B. A category dropped on itself stays where it is.
    const Row rows[] = {
        {"A", "B", {"B", "A", "C"}},
        {"C", "A", {"B", "A", "C"}},
        {"B", "すべてのサイト", {"A", "C", "B"}},
        {"C", "C", {"A", "C", "B"}},
    };
    for (const auto& r : rows) {
        Tree()->setCurrentItem(Tree()->ItemOf(IdOfCategory(r.dragged)));
        const int target = IdOfCategory(r.target);
        // CanDrop is checked only when the target differs; a drop onto itself is not checked
        // either way.
        if (r.dragged != r.target) {
            EXPECT_TRUE(Tree()->CanDrop(DragSource::CategoryTree, target));
        }
        // The drop signal is emitted directly instead of a real drag, with the dragged item made
        // current first, as a drag would leave it.
        emit Tree()->categoryDropped(IdOfCategory(r.dragged), target);
        EXPECT_EQ(TreeTexts(), head + r.tail)
            << r.dragged.toStdString() << " onto " << r.target.toStdString();
    }
    // The system categories cannot be dragged.
    for (const QString& system : {QStringLiteral("未分類"), QStringLiteral("すべてのサイト")}) {
        // CanDrop takes the current item as the one being dragged.
        Tree()->setCurrentItem(Tree()->ItemOf(IdOfCategory(system)));
        EXPECT_FALSE(Tree()->CanDrop(DragSource::CategoryTree, IdOfCategory("A")));
    }

    // A site dropped on "B" is filed there; on "未分類" it loses its category; "すべてのサイト"
    // refuses it.
    ClickCategory(QStringLiteral("日記"));
    SelectSiteRow(0);
    // The all-sites root refuses site drops, while a user category takes them.
    EXPECT_FALSE(Tree()->CanDrop(DragSource::SiteList, IdOfCategory("すべてのサイト")));
    EXPECT_TRUE(Tree()->CanDrop(DragSource::SiteList, IdOfCategory("B")));
    emit Tree()->siteDropped(IdOfCategory("B"));
    EXPECT_TRUE(ShownTitles().isEmpty());  // it left the view of "日記"
    ClickCategory(QStringLiteral("B"));
    EXPECT_EQ(ShownTitles(), QStringList{"毎日のお弁当日記"});
    SelectSiteRow(0);
    emit Tree()->siteDropped(IdOfCategory("未分類"));
    ClickCategory(QStringLiteral("未分類"));
    EXPECT_EQ(ShownTitles(), (QStringList{"毎日のお弁当日記", "旅と写真　能"}));
}

TEST_F(CatalogueWindow, SiteCommandsOnTheSelectedSite) {
    ClickCategory(QStringLiteral("すべてのサイト"));
    // Without a selection every command says so.
    Click("deleteSiteButton");
    Trigger("toggleHeadCheckAction");
    Trigger("transferSiteAction");
    Trigger("sendSelectedSiteAction");
    ASSERT_EQ(dialogs.errors().size(), 4u);
    for (const auto& error : dialogs.errors()) EXPECT_EQ(error, Sjis("サイトが選択されていません"));

    // The personal ping editor follows the selection and stores an edit when it loses the focus.
    SelectSiteRow(0);
    // With a site selected, the personal editor can be written to and shows that site's servers.
    // The fixture's second line keeps its tab.
    EXPECT_FALSE(Part<EditorWidget>("personalServersEditor")->isReadOnly());
    EXPECT_EQ(Part<QLabel>("editedSiteLabel")->text(), QStringLiteral("毎日のお弁当日記"));
    EXPECT_EQ(Part<EditorWidget>("personalServersEditor")->Lines(),
              (QStringList{"http://p1.example.jp/", "http://p2.example.jp/rpc\tx"}));
    Part<EditorWidget>("personalServersEditor")
        ->SetAllText(QStringLiteral("http://mine.example/rpc\nhttp://two.example/"));
    // Marking the document as modified and calling StorePersonalPings stands in for losing focus.
    // The lines are stored joined by ##CRLF##, and a lookup with the host in upper case still
    // finds them.
    Part<EditorWidget>("personalServersEditor")->document()->setModified(true);
    Part<ListSendPage>("listSendPage")->StorePersonalPings();
    EXPECT_EQ(form->State().personalPings.GetValue("http://BLOG1.example.jp/"),
              "http://mine.example/rpc##CRLF##http://two.example/");

    // HEAD check toggled twice gives back the line.
    const std::string line = form->State().allSites.Get(0);
    Trigger("toggleHeadCheckAction");
    EXPECT_EQ(ParseSiteLine(form->State().allSites.Get(0)).HeadCheck, "Skip");
    SelectSiteRow(0);
    Trigger("toggleHeadCheckAction");
    EXPECT_EQ(form->State().allSites.Get(0), line);

    // The transfer item sends the site to single send with its personal servers.
    SelectSiteRow(0);
    Trigger("transferSiteAction");
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->currentWidget(), Part<QWidget>("singleSendPage"));
    EXPECT_EQ(Part<QLineEdit>("siteUrlEdit")->text(), QStringLiteral("http://blog1.example.jp/"));
    // Here the list holds the 2 common servers plus the site's 2 personal servers stored above.
    EXPECT_EQ(Part<QListWidget>("commonServersList")->count(), 4);

    // Deleting asks first; its personal list goes with it.
    SelectSiteRow(0);
    // Answering No keeps all three sites. Answering Yes deletes the site after a confirmation that
    // names it.
    dialogs.Answer(DialogResult::No);
    Click("deleteSiteButton");
    EXPECT_EQ(form->State().allSites.Count(), 3);
    dialogs.Answer(DialogResult::Yes);
    Click("deleteSiteButton");
    EXPECT_EQ(dialogs.shown().back().message,
              Sjis("選択したサイトを削除しますか？\r\n\r\n[毎日のお弁当日記]"));
    EXPECT_EQ(form->State().allSites.Count(), 2);
    EXPECT_EQ(form->State().personalPings.IndexOfName("http://blog1.example.jp/"), -1);
    EXPECT_EQ(ShownTitles(), (QStringList{"ソフト表示の覚え書き", "旅と写真　能"}));
}

TEST_F(CatalogueWindow, ListSendQueuesCommonPersonalAndDrawnServersAndStampsTheSite) {
    // The queue's order is what this checks: one ping at a time, so the server hears it.
    form->State().pingsAtOnce = 1;
    test::LocalPingServer server;
    auto url = [&](const char* path) { return QString::fromStdString(server.Url(path)); };
    Part<EditorWidget>("commonServersEditor")->SetAllText(url("/common1") + "\r\n" + url("/common2"));
    Part<EditorWidget>("selectedServersEditor")
        ->SetAllText(url("/sel1") + "\r\n" + url("/sel2") + "\r\n" + url("/sel3"));
    Click("drawServersButton");
    // The key has an upper-case scheme and host, and spaces around the URL. The personal server is
    // still reached, so both are evened out when the key is looked up and the value is read.
    form->State().personalPings.SetValue("HTTP://BLOG3.example.jp/", "  " + server.Url("/personal") + "  ");
    // Two of the three selected servers are drawn for each send.
    Part<QSpinBox>("listDrawCountSpin")->setValue(2);

    ClickCategory(QStringLiteral("未分類"));
    SelectSiteRow(0);
    dialogs.Answer(DialogResult::Yes);
    Part<QAction>("sendSelectedSiteAction")->trigger();
    // Five destinations: 2 common, 1 personal and 2 drawn.
    EXPECT_EQ(dialogs.shown().back().message,
              Sjis("選択したサイトでPing送信を開始します\r\n\r\n[旅と写真　能]\r\n\r\nPing送信先: 5件"));
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->currentWidget(), Part<QWidget>("sendLogPage"));
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 10000);

    const std::vector<std::string> hits = server.Hits();
    ASSERT_EQ(hits.size(), 5u);
    // Common servers come first in editor order, then the personal one, then the two drawn
    // servers, which differ and both begin with sel.
    EXPECT_EQ(std::vector<std::string>(hits.begin(), hits.begin() + 3),
              (std::vector<std::string>{"common1", "common2", "personal"}));
    EXPECT_NE(hits[3], hits[4]);
    for (size_t i = 3; i < 5; ++i) EXPECT_EQ(hits[i].rfind("sel", 0), 0u) << hits[i];
    // The drawn servers are ticked in the lower check list.
    int ticked = 0;
    for (int i = 0; i < Part<QListWidget>("selectedServersList")->count(); ++i)
        ticked += Part<QListWidget>("selectedServersList")->item(i)->checkState() == Qt::Checked;
    EXPECT_EQ(ticked, 2);
    // The last-ping stamp of the catalogued site is set.
    const SiteRecord site = ParseSiteLine(form->State().allSites.Get(2));
    EXPECT_EQ(site.LastPing.size(), 19u) << site.LastPing;
    EXPECT_EQ(site.LastPing.substr(0, 2), "20");
}

TEST_F(CatalogueWindow, ImportAndExportTheSiteList) {
    // The import and export buttons are hidden, which disables them: the page's commands
    // are run directly.
    ListSendPage* page = Part<ListSendPage>("listSendPage");
    // Type answers the file dialog with this path, so the export runs without a prompt.
    const std::string exported = home.File("sites.txt");
    dialogs.Type(exported);
    page->ExportSites();
    EXPECT_TRUE(dialogs.errors().empty());

    // Two refusals: the catalogue file itself, which is not an export file, and a path that does
    // not exist.
    dialogs.Type(home.File("Blogs.dat"));  // a catalogue is not an export file
    page->ImportSites();
    EXPECT_EQ(dialogs.errors().back(), Sjis("サイトデータファイルではありません"));
    dialogs.Type(home.File("missing.txt"));
    page->ImportSites();
    EXPECT_EQ(dialogs.errors().back(), Sjis("ファイルが存在しません"));

    // Export followed by import is a round trip: the list is cleared and then rebuilt with the
    // same text. The only errors are the two earlier refusals.
    const std::string before = form->State().allSites.GetText();
    form->State().allSites.Clear();
    dialogs.Type(exported);
    page->ImportSites();
    EXPECT_EQ(form->State().allSites.GetText(), before);
    EXPECT_EQ(dialogs.errors().size(), 2u);
}

// An empty folder gives only the two system categories, no sites and no dialog.
TEST_F(CatalogueWindow, FirstStartInAnEmptyFolderHasTheDefaultTree) {
    test::TempDir empty;
    form = std::make_unique<MainWindow>();
    form->StartUp(empty.path());
    EXPECT_EQ(TreeTexts(), (QStringList{"すべてのサイト", "未分類"}));
    EXPECT_EQ(Tree()->currentItem()->text(0), QStringLiteral("すべてのサイト"));
    EXPECT_EQ(SiteList()->model()->rowCount(), 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(CatalogueWindow, ACatalogueThatCannotBeReadStopsTheStart) {
    // The tests run as root, whom file modes do not stop; reading the start of
    // /proc/self/mem fails with an I/O error for anyone.
    test::TempDir broken;
    // A catalogue that cannot be read must make StartUp throw FileError instead of starting with
    // an empty catalogue.
    std::filesystem::create_symlink("/proc/self/mem", broken.File("Blogs.dat"));
    form = std::make_unique<MainWindow>();
    EXPECT_THROW(form->StartUp(broken.path()), FileError);
}

}  // namespace
}  // namespace zq
