// The window as a newcomer and a keyboard user meet it: the selection after a category
// change, a send with no server, the reasons of failed pings, Abort that waits, the first
// start, and every main task done with keys only.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextCursor>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "app/category_tree_view.h"
#include "app/editor_widget.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "catalogue/site_record.h"
#include "core/text/mb_string.h"
#include "ping/send_log.h"
#include "platform/code_page.h"
#include "support/local_ping_server.h"
#include "support/scripted_dialog_host.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

using test::kHtmlPage;
using test::Q;
using test::WithoutStamps;

// Tests copy this catalogue into their own folder as Blogs.dat, so changes a test makes never
// reach the fixture.
const std::string kFixture = std::string(ZQ_FIXTURE_DIR) + "/catalogue.dat";

// Each test gets a fresh home folder, a dialog host whose shown() lists the dialogs raised and
// whose Answer sets the reply, and a local ping server. Open builds the window on top of them.
class WorkingWindow : public ::testing::Test {
protected:
    // Any held slow reply is released before the window is destroyed. The window also goes before
    // the members it uses are destroyed after TearDown.
    void TearDown() override {
        server.ReleaseSlow();
        form.reset();
    }

    // StartUp reads the folder, so the catalogue copy must be in place first. A failing ASSERT
    // here leaves only this helper, not the calling test.
    void Open(bool with_catalogue) {
        if (with_catalogue) std::filesystem::copy_file(kFixture, home.File("Blogs.dat"));
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }
    void Trigger(const char* action) const { test::TriggerPart(form.get(), action); }
    QString Url(const char* path) const { return QString::fromStdString(server.Url(path)); }
    CategoryTreeView* Tree() const { return Part<CategoryTreeView>("categoryTree"); }
    QTableView* SiteList() const { return Part<QTableView>("siteList"); }
    // Walks the whole tree and returns the first item whose first column matches. A missing
    // category records a failure and yields null instead of stopping the test.
    QTreeWidgetItem* Category(const QString& text) const {
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
            if ((*it)->text(0) == text) return *it;
        ADD_FAILURE() << "no category " << text.toStdString();
        return nullptr;
    }
    // setCurrentItem does not send itemClicked, so the signal is emitted by hand, as a click would
    // send it.
    void ClickCategory(const QString& text) {
        QTreeWidgetItem* item = Category(text);
        Tree()->setCurrentItem(item);
        emit Tree()->itemClicked(item, 0);
    }
    // The URL of the selected site, or "" without a selection.
    std::string SelectedUrl() const {
        // The selected row's index is looked up in shownSites, so this relies on the table's rows
        // following that list's order.
        const QModelIndexList rows = SiteList()->selectionModel()->selectedRows();
        if (rows.isEmpty()) return {};
        return ParseSiteLine(form->State().shownSites.Get(rows.first().row())).Url;
    }
    QStringList Items(const char* list) const {
        QStringList items;
        for (int i = 0; i < Part<QListWidget>(list)->count(); ++i) {
            const QListWidgetItem* item = Part<QListWidget>(list)->item(i);
            // Each entry is prefixed with its tick state, so one comparison checks both ticks and
            // order.
            items << (item->checkState() == Qt::Checked ? "[x] " : "[ ] ") + item->text();
        }
        return items;
    }
    // Time stamps are stripped, so log lines can be compared with fixed text.
    QStringList SendLog() const { return WithoutStamps(Part<EditorWidget>("sendLogEditor")->Lines()); }
    void TypeSite() {
        Part<QLineEdit>("siteUrlEdit")->setText(QStringLiteral("http://blog.example/"));
        Part<QLineEdit>("siteTitleEdit")->setText(QStringLiteral("日記"));
    }

    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    test::LocalPingServer server;
    std::unique_ptr<MainWindow> form;
};

TEST_F(WorkingWindow, TheSelectionFollowsTheSiteOrGoes) {
    Open(true);
    // "すべてのサイト" lists blog1, blog2, Blog3; "ソフトウェア" only blog2; "未分類" only Blog3.
    SiteList()->selectRow(0);
    ASSERT_EQ(SelectedUrl(), "http://blog1.example.jp/");
    ClickCategory(QStringLiteral("ソフトウェア"));
    // Row 0 of the new category holds blog2, so the selection must be cleared, not moved onto that
    // site.
    EXPECT_EQ(SelectedUrl(), "") << "row 0 is now another site";
    // Counting from here lets the check below see exactly one new dialog.
    const size_t before = dialogs.shown().size();
    Trigger("sendSelectedSiteAction");
    ASSERT_EQ(dialogs.shown().size(), before + 1);
    EXPECT_EQ(dialogs.shown().back().message, NoSiteSelectedMessage());
    EXPECT_FALSE(form->State().sending);

    // Blog3 is row 2 among all sites and the only site of 未分類. The selection must follow it there,
    // and the edited-site label must show the text expected for it.
    ClickCategory(QStringLiteral("すべてのサイト"));
    SiteList()->selectRow(2);
    ClickCategory(QStringLiteral("未分類"));
    EXPECT_EQ(SelectedUrl(), "http://Blog3.example.jp/");
    EXPECT_EQ(Part<QLabel>("editedSiteLabel")->text(), QStringLiteral("旅と写真　能"));
}

TEST_F(WorkingWindow, ASendWithoutServersSaysSoInsteadOfAsking) {
    // Three states are checked in turn. With no servers at all, an error shows
    // NoServersMessage(false). With every server unticked, it shows NoServersMessage(true) and
    // nothing is queued. With one ticked server, the confirmation appears.
    Open(false);
    TypeSite();
    Trigger("sendSingleAction");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, test::ScriptedDialogHost::Shown::Kind::Error);
    EXPECT_EQ(dialogs.shown()[0].message, NoServersMessage(false));

    // Typed on the server-list page, the servers reach the check lists at once.
    Part<EditorWidget>("commonServersEditor")->SetAllText(Url("/ok"));
    EXPECT_EQ(Items("commonServersList"), QStringList{"[x] " + Url("/ok")});
    test::ClickPart(form.get(), "untickAllButton");
    Trigger("sendSingleAction");
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].message, NoServersMessage(true));
    EXPECT_EQ(form->State().pingQueue.Count(), 0);

    test::ClickPart(form.get(), "tickAllButton");
    // Answering No still shows the confirmation, which is all this part checks.
    dialogs.Answer(DialogResult::No);
    Trigger("sendSingleAction");
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[2].message, Sjis("単発Ping送信を開始します") + ServerCountLine(1));
    // The count line starts with two CRLF breaks, leaving a blank line before the count.
    EXPECT_EQ(ServerCountLine(1), "\r\n\r\n" + Sjis("Ping送信先: 1件"));
}

// Existing entries keep their ticks across an edit: c1, unticked before, stays unticked. New
// entries arrive ticked in the common list and unticked in the selected list.
TEST_F(WorkingWindow, CheckListsFollowTheServerEditorsKeepingTicks) {
    Open(false);
    Part<EditorWidget>("commonServersEditor")->SetAllText(QStringLiteral("http://c1\r\nhttp://c2"));
    Part<EditorWidget>("selectedServersEditor")->SetAllText(QStringLiteral("http://s1"));
    Part<QListWidget>("commonServersList")->item(0)->setCheckState(Qt::Unchecked);
    Part<QListWidget>("selectedServersList")->item(0)->setCheckState(Qt::Checked);

    Part<EditorWidget>("commonServersEditor")->AppendLine(QStringLiteral("http://c3"));
    Part<EditorWidget>("selectedServersEditor")->AppendLine(QStringLiteral("http://s2"));
    EXPECT_EQ(Items("commonServersList"), (QStringList{"[ ] http://c1", "[x] http://c2", "[x] http://c3"}));
    EXPECT_EQ(Items("selectedServersList"), (QStringList{"[x] http://s1", "[ ] http://s2"}));
}

// Typing is followed once it pauses, so a keystroke never waits for two long lists to be
// filled again; a send made before the pause still sends to what was typed.
TEST_F(WorkingWindow, TypedServersAreFollowedAfterAPauseAndSentAtOnce) {
    Open(false);
    auto* editor = Part<EditorWidget>("commonServersEditor");
    editor->SetAllText(QStringLiteral("http://c1"));
    Part<QTabWidget>("pageTabs")->setCurrentWidget(Part<QWidget>("pingListsPage"));
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("http://c2"));
    // The second line reaches the list only after the pause, so this comparison is retried instead
    // of made at once.
    QTRY_COMPARE(Items("commonServersList"), (QStringList{"[x] http://c1", "[x] http://c2"}));

    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("http://c3"));
    TypeSite();
    dialogs.Answer(DialogResult::No);
    // The send comes right after c3 is typed, with no wait, yet it counts three servers, so it
    // brings the lists up to date itself.
    Trigger("sendSingleAction");
    EXPECT_EQ(dialogs.shown().back().message, Sjis("単発Ping送信を開始します") + ServerCountLine(3));
    EXPECT_EQ(Items("commonServersList"), (QStringList{"[x] http://c1", "[x] http://c2", "[x] http://c3"}));
}

TEST_F(WorkingWindow, EmptyCheckListsNameThePageWhereServersAreTyped) {
    Open(false);
    for (const char* list : {"commonServersList", "selectedServersList"}) {
        SCOPED_TRACE(list);
        const QString text = Part<QListWidget>(list)->property("placeholderText").toString();
        EXPECT_TRUE(text.contains(QStringLiteral("「共通Ping送信先リスト」ページ"))) << text.toStdString();
    }
}

TEST_F(WorkingWindow, FailedPingsSayWhy) {
    Open(false);
    form->State().pingsAtOnce = 1;  // the failure log is written in the order the verdicts come
    test::SilentServer silent;
    // Nothing listens on the closed port, so that connection is refused. The silent server's ping
    // is still under way when Stop comes.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/RPC2").arg(test::ClosedPort());
    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    Part<EditorWidget>("commonServersEditor")
        ->SetAllText(QStringList{refused, Url("/missing"), Url("/html"), stuck}.join("\r\n"));
    TypeSite();
    dialogs.Answer(DialogResult::Yes);
    Trigger("sendSingleAction");
    EXPECT_EQ(dialogs.shown().back().message, Sjis("単発Ping送信を開始します") + ServerCountLine(4));
    // With one ping at a time, the status names the stuck URL only after the three quick failures.
    // Stop then ends it.
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(stuck), 10000);
    Trigger("stopSendingAction");
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);

    const std::string name = Sjis("日記");
    struct Row {
        QString url;
        std::string reason;
        std::string reply;
    };
    // The expected rows, in order: a refused connection, HTTP 404, an HTML reply that is also
    // logged, and the stopped ping.
    const Row rows[] = {
        {refused, Sjis("接続できませんでした"), ""},
        {Url("/missing"), "HTTP 404", ""},
        {Url("/html"), Sjis("XML-RPCの応答ではありません"), kHtmlPage},
        {stuck, Sjis("中止しました"), ""},
    };
    QStringList log, failures;
    for (const Row& r : rows) {
        log << Q(PingFailureLine("T", name, r.url.toStdString(), r.reason, r.reply));
        failures << Q(PingFailureLogLine("T", name, r.url.toStdString(), r.reason, r.reply));
    }
    // The send log ends with a blank line, the completion line without its trailing breaks, and
    // another blank line. The failure log holds failure lines only.
    log << QString() << Q(TrimTrailingLineBreaks(PingCompletionLine("T"))) << QString();
    EXPECT_EQ(SendLog(), log);
    EXPECT_EQ(WithoutStamps(Part<EditorWidget>("failureLogEditor")->Lines()), failures);
}

TEST_F(WorkingWindow, AbortDisablesItselfAndSaysThePingUnderWayIsFinished) {
    Open(false);
    form->State().pingsAtOnce = 1;  // the slow ping is the one under way when Abort comes
    Part<EditorWidget>("commonServersEditor")->SetAllText(Url("/slow") + "\r\n" + Url("/ok"));
    TypeSite();
    dialogs.Answer(DialogResult::Yes);
    Trigger("sendSingleAction");
    // Abort must arrive while the slow ping is under way and /ok is still queued.
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(Url("/slow")), 5000);
    Trigger("abortSendingAction");
    // The actions are updated now, so the states checked below reflect the abort.
    form->UpdateActions();
    EXPECT_EQ(form->State().pingQueue.Count(), 1);  // the ping under way, until its verdict
    // The send stays on until the slow ping's verdict, so only Stop remains enabled.
    EXPECT_TRUE(form->State().sending);
    EXPECT_FALSE(Part<QAction>("abortSendingAction")->isEnabled());
    EXPECT_TRUE(Part<QAction>("stopSendingAction")->isEnabled());
    EXPECT_EQ(form->StatusText(), QStringLiteral("中断しました。送信中のPingの完了を待っています..."));

    // Releasing the slow reply gives that verdict. Sending then ends, and the status shows the
    // completion line.
    server.ReleaseSlow();
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    EXPECT_EQ(WithoutStamps({form->StatusText()}),
              QStringList{Q(TrimTrailingLineBreaks(PingCompletionLine("T")))});
    // The next run can be aborted again.
    server.HoldSlow();
    dialogs.Answer(DialogResult::Yes);
    Trigger("sendSingleAction");
    form->UpdateActions();
    EXPECT_TRUE(Part<QAction>("abortSendingAction")->isEnabled());
    Trigger("stopSendingAction");
    // The second run is stopped and its reply released, so TearDown finds nothing pending.
    server.ReleaseSlow();
}

TEST_F(WorkingWindow, AFirstStartOffersAWidelyUsedServer) {
    struct Row {
        const char* label;
        bool with_catalogue;
        DialogResult answer;
        size_t questions;
        QString common;
    };
    // Only a folder without a catalogue counts as a first start and gets the question. With the
    // fixture copied in, no question comes and the common servers are the fixture's own.
    const Row rows[] = {
        {"accepted", false, DialogResult::Yes, 1, QStringLiteral("http://rpc.pingomatic.com/")},
        {"declined", false, DialogResult::No, 1, QString()},
        {"not a first start", true, DialogResult::Yes, 0,
         QStringLiteral("http://rpc.example.jp/ping\r\nhttp://ping.example.com/rpc2")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // Each row has its own folder, dialog host and window, so no answer or setting carries
        // into the next row.
        test::TempDir folder;
        if (r.with_catalogue) std::filesystem::copy_file(kFixture, folder.File("Blogs.dat"));
        test::ScriptedDialogHost answers;
        // An answer is scripted only where a question is expected.
        if (r.questions) answers.Answer(r.answer);
        MainWindow window;
        window.StartUp(folder.path());
        window.OfferStarterServer();
        ASSERT_EQ(answers.shown().size(), r.questions);
        if (r.questions) {
            EXPECT_EQ(answers.shown()[0].kind, test::ScriptedDialogHost::Shown::Kind::Question);
            EXPECT_NE(answers.shown()[0].message.find("http://rpc.pingomatic.com/"), std::string::npos);
        }
        EXPECT_EQ(test::FindPart<EditorWidget>(&window, "commonServersEditor")->CrLfText(), r.common);
        // An accepted offer also shows up in the check list as one ticked entry.
        if (r.answer == DialogResult::Yes && !r.with_catalogue) {
            auto* list = test::FindPart<QListWidget>(&window, "commonServersList");
            ASSERT_EQ(list->count(), 1);
            EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        }
    }
}

TEST_F(WorkingWindow, ShortcutsShowInTooltipsAndHintsStayNames) {
    Open(true);
    struct Row {
        const char* part;
        QString hint;
        QString tooltip;
    };
    // Where a button has a shortcut, its tooltip adds it in parentheses. The accessible name keeps
    // the plain hint, and the accessible description repeats the tooltip.
    const Row rows[] = {
        {"sendSingleButton", "単発Ping送信開始", "単発Ping送信開始 (Ctrl+Enter)"},
        {"stopSendingButton", "現在送信中のPing送信を中止", "現在送信中のPing送信を中止 (Esc)"},
        {"abortSendingButton", "Ping送信を中断", "Ping送信を中断"},
        {"sendSelectedSiteButton", "選択したサイトでPing送信を開始",
         "選択したサイトでPing送信を開始 (Ctrl+Enter)"},
        {"addSiteButton", "サイトURLを登録", "サイトURLを登録 (Ctrl+N)"},
        {"deleteSiteButton", "選択したサイトを削除", "選択したサイトを削除 (Delete)"},
        {"checkAllSitesButton", "すべてのサイトの更新状況をチェックする",
         "すべてのサイトの更新状況をチェックする (F5)"},
        {"drawServersButton", "選択Pingをランダム抽出", "選択Pingをランダム抽出"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.part);
        auto* button = Part<QAbstractButton>(r.part);
        EXPECT_EQ(button->toolTip(), r.tooltip);
        EXPECT_EQ(button->accessibleName(), r.hint);
        EXPECT_EQ(button->accessibleDescription(), r.tooltip);
    }
    auto* tabs = Part<QTabWidget>("pageTabs");
    EXPECT_EQ(tabs->tabToolTip(0), QStringLiteral("単発送信モード (Ctrl+1)"));
    EXPECT_EQ(tabs->tabToolTip(3), QStringLiteral("送信ログ (Ctrl+4)"));
    EXPECT_TRUE(Part<QAction>("editSiteAction")->shortcuts().contains(QKeySequence(Qt::Key_F2)));
    EXPECT_TRUE(Part<QAction>("editSiteAction")->shortcuts().contains(QKeySequence(Qt::Key_Return)));
}

// Everything below is done with keys only.
class KeyboardWalk : public WorkingWindow {
protected:
    // Every walk starts on the window opened with the catalogue, made active so key presses reach
    // its focus widget.
    void SetUp() override {
        WorkingWindow::SetUp();
        Open(true);
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Keys go where the focus is, as typing does.
    void Keys(QKeyCombination keys) {
        // With no focus widget, keys go to the window itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
    }
    QString Focused() const {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
};

TEST_F(KeyboardWalk, TypeASiteSendItAndReadTheLog) {
    Part<EditorWidget>("commonServersEditor")->SetAllText(Url("/ok"));
    // The selected list is emptied, so the send goes to the /ok server alone.
    Part<EditorWidget>("selectedServersEditor")->SetAllText(QString());
    // Focus starts in the URL field. Tab runs from the URL to the title, the common list and the
    // selected list, and two Backtabs return to the title.
    EXPECT_EQ(Focused(), QStringLiteral("siteUrlEdit"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("http://blog.example/"));
    Keys(Qt::Key_Tab);
    EXPECT_EQ(Focused(), QStringLiteral("siteTitleEdit"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Diary"));
    Keys(Qt::Key_Tab);
    EXPECT_EQ(Focused(), QStringLiteral("commonServersList"));
    Keys(Qt::Key_Tab);
    EXPECT_EQ(Focused(), QStringLiteral("selectedServersList"));
    Keys(Qt::SHIFT | Qt::Key_Backtab);
    Keys(Qt::SHIFT | Qt::Key_Backtab);
    EXPECT_EQ(Focused(), QStringLiteral("siteTitleEdit"));

    dialogs.Answer(DialogResult::Yes);  // the confirmation, answered with Enter in the real box
    // Return in the title field starts the single send. The confirmation counts one server, and
    // the window turns to the send log.
    Keys(Qt::Key_Return);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].message, Sjis("単発Ping送信を開始します") + ServerCountLine(1));
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->currentWidget(), Part<QWidget>("sendLogPage"));
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    EXPECT_EQ(SendLog().value(0), Q(PingSuccessLine("T", "Diary", Url("/ok").toStdString(), "Thanks")));

    // Ctrl+1 goes back; Ctrl+Enter sends again from the single-send page.
    Keys(Qt::CTRL | Qt::Key_1);
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->currentWidget(), Part<QWidget>("singleSendPage"));
    dialogs.Answer(DialogResult::No);
    Keys(Qt::CTRL | Qt::Key_Return);
    EXPECT_EQ(dialogs.shown().size(), 2u);
}

TEST_F(KeyboardWalk, EscStopsThePingUnderWayOnTheLogPage) {
    test::SilentServer silent;
    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    Part<EditorWidget>("commonServersEditor")->SetAllText(stuck);
    Part<EditorWidget>("selectedServersEditor")->SetAllText(QString());
    TypeSite();
    dialogs.Answer(DialogResult::Yes);
    // Ctrl with the keypad Enter starts the send, as Ctrl+Return does.
    Keys(Qt::CTRL | Qt::Key_Enter);
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(stuck), 5000);
    ASSERT_EQ(Part<QTabWidget>("pageTabs")->currentWidget(), Part<QWidget>("sendLogPage"));
    form->UpdateActions();
    // Escape is sent to the window itself while the log page is shown.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    // A ping ended by Escape is logged with the same stop reason as in FailedPingsSayWhy.
    EXPECT_EQ(SendLog().value(0),
              Q(PingFailureLine("T", Sjis("日記"), stuck.toStdString(), Sjis("中止しました"), "")));
}

TEST_F(KeyboardWalk, ChooseACategoryWithArrowsAndDeleteASite) {
    Keys(Qt::CTRL | Qt::Key_2);
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->currentWidget(), Part<QWidget>("listSendPage"));
    Tree()->setFocus();
    ASSERT_EQ(Tree()->currentItem()->text(0), QStringLiteral("すべてのサイト"));
    Keys(Qt::Key_Down);  // 未分類
    Keys(Qt::Key_Down);  // 日記
    EXPECT_EQ(Tree()->currentItem()->text(0), QStringLiteral("日記"));
    // Arrow keys alone change the shown sites. 日記 holds blog1 only.
    ASSERT_EQ(form->State().shownSites.Count(), 1);
    EXPECT_EQ(ParseSiteLine(form->State().shownSites.Get(0)).Url, "http://blog1.example.jp/");

    Keys(Qt::Key_Tab);
    EXPECT_EQ(Focused(), QStringLiteral("siteList"));
    ASSERT_EQ(SelectedUrl(), "http://blog1.example.jp/");  // the row with the focus box

    // Shift+F10 and the Menu key open the site list's menu.
    for (QKeyCombination keys : {QKeyCombination(Qt::SHIFT | Qt::Key_F10), QKeyCombination(Qt::Key_Menu)}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        Keys(keys);
        QTRY_VERIFY_WITH_TIMEOUT(Part<QMenu>("siteListMenu")->isVisible(), 2000);
        Part<QMenu>("siteListMenu")->close();
        SiteList()->setFocus();
    }

    dialogs.Answer(DialogResult::Yes);
    // Delete asks with the site's name in brackets. Answered Yes, it leaves two of the three sites
    // and none in this category.
    Keys(Qt::Key_Delete);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].message, Sjis("選択したサイトを削除しますか？\r\n\r\n[毎日のお弁当日記]"));
    EXPECT_EQ(form->State().allSites.Count(), 2);
    EXPECT_EQ(form->State().shownSites.Count(), 0);
}

// Tabbing into the site list selects the row its focus box is on, so the keys that act on
// the selected site act on that one; a click is left to select what it clicks.
TEST_F(KeyboardWalk, TabbingIntoTheSiteListSelectsTheFocusedRow) {
    Part<EditorWidget>("commonServersEditor")->SetAllText(Url("/ok"));
    Keys(Qt::CTRL | Qt::Key_2);
    Tree()->setFocus();
    ASSERT_EQ(SelectedUrl(), "");
    Keys(Qt::Key_Tab);
    ASSERT_EQ(Focused(), QStringLiteral("siteList"));
    // Tab into the list selects row 0, where the focus box starts.
    EXPECT_EQ(SelectedUrl(), ParseSiteLine(form->State().shownSites.Get(0)).Url);

    dialogs.Answer(DialogResult::No);
    Keys(Qt::CTRL | Qt::Key_Return);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // rfind from position 0 is a prefix check: the message must begin with the selected-site
    // question.
    EXPECT_EQ(dialogs.shown()[0].message.rfind(Sjis("選択したサイトでPing送信を開始します"), 0), 0u)
        << dialogs.shown()[0].message;

    // The focus box on another row, the selection cleared: coming back selects that row.
    SiteList()->setCurrentIndex(SiteList()->model()->index(2, 0));
    SiteList()->clearSelection();
    Tree()->setFocus();
    // BacktabFocusReason is the reason Shift+Tab gives, so the focus box on row 2 becomes the
    // selection.
    SiteList()->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(SelectedUrl(), ParseSiteLine(form->State().shownSites.Get(2)).Url);

    SiteList()->clearSelection();
    Tree()->setFocus();
    // A mouse focus reason leaves the selection as it is, empty here.
    SiteList()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(SelectedUrl(), "");
}

TEST_F(KeyboardWalk, DeleteInThePersonalServerEditorDeletesText) {
    Keys(Qt::CTRL | Qt::Key_2);
    SiteList()->selectRow(0);
    auto* editor = Part<EditorWidget>("personalServersEditor");
    Part<QTabWidget>("siteTabs")->setCurrentIndex(1);
    editor->setFocus();
    editor->moveCursor(QTextCursor::Start);
    const int length = editor->toPlainText().size();
    ASSERT_GT(length, 0);
    // Delete acts on the editor's text: one character goes, no question is asked, and all three
    // sites remain.
    Keys(Qt::Key_Delete);
    EXPECT_EQ(editor->toPlainText().size(), length - 1);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(form->State().allSites.Count(), 3);
}

}  // namespace
}  // namespace zq
