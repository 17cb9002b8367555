// Each server's record where the servers are edited: the single-send check lists show it,
// a send updates it, and "応答のない送信先を整理" removes the ticked servers that no longer
// answer from every list, the catalogue's backup keeping the old lists.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <thread>

#include "app/editor_widget.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "state/server_records.h"
#include "state/state_store.h"
#include "support/local_http_server.h"
#include "support/ping_replies.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_dialog_host.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/verdict_peers.h"
#include "window_parts.h"

namespace zq {
namespace {

using state::ServerOutcome;

// Listed in the common list and in the blog's personal list, and given one success then five
// timeouts below, so it is the one server the clean-up dialog is expected to offer, found in two
// places.
constexpr const char* kDead = "http://dead.example/rpc";
constexpr const char* kAlive = "http://alive.example/rpc";
constexpr const char* kNew = "http://new.example/rpc";
// 2026/12/10 12:00:00 JST.
constexpr std::int64_t kDec10Noon = 1'796'871'600;

// Writes the catalogue and the state database into home before the window starts, since StartUp
// reads both from that folder.
class ServerRecordsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Catalogue catalogue;
        // Dead comes before alive, so row 0 of commonServersList is kDead and row 1 is kAlive;
        // kNew sits alone in the selected list and has no stored record.
        catalogue.common_pings = std::string(kDead) + "\r\n" + kAlive;
        catalogue.selected_pings = kNew;
        // The blog's own list pairs kDead with a second server, which clean-up must leave in place
        // (checked at the end of the last test).
        StorePersonalPings(catalogue.personal_pings, "http://blog.example/",
                           std::string(kDead) + "\r\nhttp://own/");
        ASSERT_TRUE(SaveCatalogue(home.File("Blogs.dat"), catalogue));
        {
            // The records of earlier runs, in the state database the window opens.
            auto store = state::StateStore::Open(home.path());
            // One success at the base time, then five timeouts one second apart each: the summary
            // shows that last success with "×5" timeouts, while kAlive has a single success and is
            // not offered for clean-up.
            ASSERT_TRUE(RecordServerVerdict(*store, kDead, {ServerOutcome::Accepted, 0, "", kDec10Noon}));
            for (int i = 1; i <= 5; ++i)
                ASSERT_TRUE(
                    RecordServerVerdict(*store, kDead, {ServerOutcome::TimedOut, 0, "", kDec10Noon + i}));
            ASSERT_TRUE(RecordServerVerdict(*store, kAlive, {ServerOutcome::Accepted, 0, "", kDec10Noon}));
        }
        // The store above goes out of scope at the closing brace, so it is released before the
        // window opens the same database.
        form = std::make_unique<MainWindow>();
        ASSERT_TRUE(form->StartUp(home.path()));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Looks up a named widget or action under the window, cast to T, which defaults to QWidget.
    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }
    // QListWidget::item returns null for a row past the end, so an ASSERT on the text guards the
    // first use.
    QListWidgetItem* Item(const char* list, int row) const { return Part<QListWidget>(list)->item(row); }

    // Members are destroyed in reverse order, so the window goes first while the time zone and
    // temp folder still exist; the fixed zone makes the summary dates come out the same on any
    // machine.
    test::ScopedTimeZone japan{"Asia/Tokyo"};
    test::TempDir home;
    // Takes any message box the window shows; the clean-up test expects it to stay empty.
    test::ScriptedDialogHost dialogs;
    std::unique_ptr<MainWindow> form;
};

TEST_F(ServerRecordsWindow, TheCheckListsAndTheServerEditorsShowEachServersRecord) {
    const QString dead_summary = QStringLiteral("最終成功 2026/12/10 / 直近5回: 応答がありません ×5");
    const QString alive_summary = QStringLiteral("最終成功 2026/12/10 / 直近1回: 成功 ×1");
    const QString never_summary = QStringLiteral("送信の記録はありません");
    QListWidgetItem* dead = Item("commonServersList", 0);
    ASSERT_EQ(dead->text(), QString::fromLatin1(kDead));
    EXPECT_EQ(dead->toolTip(), dead_summary);
    // The accessible description carries the same text as the tooltip.
    EXPECT_EQ(dead->data(Qt::AccessibleDescriptionRole).toString(), dead->toolTip());
    // A server with a record gets an icon, and a server never sent to gets none.
    EXPECT_FALSE(dead->icon().isNull());
    EXPECT_EQ(Item("commonServersList", 1)->toolTip(), alive_summary);
    QListWidgetItem* never = Item("selectedServersList", 0);
    EXPECT_EQ(never->toolTip(), never_summary);
    EXPECT_TRUE(never->icon().isNull());

    // Beside the editors, the servers of the list shown, blank lines left out.
    auto* side = Part<QListWidget>("serverRecordsList");
    auto* common = Part<EditorWidget>("commonServersEditor");
    // A blank line and leading spaces: the side list is expected to skip the blank line and show
    // kAlive trimmed, two entries in all.
    common->SetAllText(QString::fromLatin1(kDead) + "\n\n  " + kAlive);
    // The side list is filled after the edit, not at once, so the count is polled for up to five
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(side->count(), 2, 5000);
    EXPECT_EQ(side->item(0)->text(), QString::fromLatin1(kDead));
    EXPECT_EQ(side->item(0)->data(Qt::AccessibleDescriptionRole).toString(), dead_summary);
    EXPECT_FALSE(side->item(0)->icon().isNull());
    EXPECT_EQ(side->item(1)->text(), QString::fromLatin1(kAlive));
    EXPECT_EQ(side->item(1)->toolTip(), alive_summary);
    // Choosing a server moves the editor to its line.
    emit side->itemActivated(side->item(1));
    EXPECT_EQ(common->textCursor().blockNumber(), 2);
    // Tab 1 is the selected list, so the side list switches to kNew with its no-record summary.
    Part<QTabWidget>("serverListTabs")->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(side->count(), 1, 5000);
    EXPECT_EQ(side->item(0)->text(), QString::fromLatin1(kNew));
    EXPECT_EQ(side->item(0)->toolTip(), never_summary);
}

// Peers that accept, refuse, answer slowly, answer a page and hang, in one send: each
// verdict is counted in its server's record, shown, and written to the state database.
TEST_F(ServerRecordsWindow, ASendCountsEachVerdictInItsServersRecord) {
    // One local server answers each path with a different verdict; the silent one accepts the
    // connection and never replies.
    test::LocalHttpServer peers(test::ServeEveryVerdict);
    test::SilentServer silent;
    const std::string ok = peers.Url("/ok"), no = peers.Url("/no"), slow = peers.Url("/slow"),
                      html = peers.Url("/html"), hang = silent.Url("/rpc");
    Part<EditorWidget>("commonServersEditor")->SetAllText(QString::fromStdString(ok));
    emit form->State().sendRequested(
        "http://blog.example/", "Blog",
        ok + "\r\n" + no + "\r\n" + slow + "\r\n" + html + "\r\n" + hang + "\r\n");
    const auto& records = form->State().serverRecords;
    // Waits for the four answering servers only; the hanging one never gets a record of its own.
    QTRY_VERIFY_WITH_TIMEOUT(
        records.count(ok) && records.count(no) && records.count(slow) && records.count(html), 10000);
    // The hanging server is cut by the user: no verdict of the server's, nothing counted.
    Part<QAction>("stopSendingAction")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 10000);

    using O = ServerOutcome;
    struct Row {
        std::string url;
        O outcome;
        size_t recent;
    };
    const Row rows[] = {
        {ok, O::Accepted, 1}, {no, O::Refused, 1}, {slow, O::Accepted, 1}, {html, O::NotXmlRpc, 1}};
    for (const Row& row : rows) {
        const state::ServerRecord& record = records.at(row.url);
        EXPECT_EQ(record.Count(row.outcome), 1) << row.url;
        EXPECT_EQ(record.recent.size(), row.recent) << row.url;
        // Only an accepted ping sets last_success; the slow peer still counts as accepted.
        EXPECT_EQ(record.last_success > 0, row.outcome == O::Accepted) << row.url;
    }
    EXPECT_FALSE(records.count(hang));
    // The refusal message sent by the peer is kept in the record.
    EXPECT_EQ(records.at(no).last_refusal, "Go away");
    // The common editor was set to the accepting URL, so row 0 of the common list now shows its
    // one success.
    QTRY_VERIFY_WITH_TIMEOUT(
        Item("commonServersList", 0)->toolTip().endsWith(QStringLiteral("直近1回: 成功 ×1")), 5000);

    // Written to the state database: the next start finds the same records.
    const auto shown = records;
    // The window is destroyed before the database is opened again, so the reload reads what it
    // wrote.
    form.reset();
    auto store = state::StateStore::Open(home.path());
    const auto stored = LoadServerRecords(*store);
    EXPECT_FALSE(stored.count(hang));
    for (const Row& row : rows) {
        ASSERT_TRUE(stored.count(row.url)) << row.url;
        EXPECT_EQ(stored.at(row.url).counts, shown.at(row.url).counts) << row.url;
        EXPECT_EQ(stored.at(row.url).last_success, shown.at(row.url).last_success) << row.url;
        EXPECT_EQ(stored.at(row.url).recent.size(), row.recent) << row.url;
    }
}

// Finds the clean-up dialog once it is open, lets check look at it, then presses button.
void AnswerCleanup(const std::function<void(QDialog&)>& check, const char* button) {
    // The zero-delay timer runs once the event loop turns inside the modal dialog opened by the
    // next click, so the dialog exists by then; an ASSERT failure here only leaves the lambda.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        check(*dialog);
        test::ClickPart(dialog, button);
    });
}

TEST_F(ServerRecordsWindow, CleanUpRemovesTheTickedDeadServersFromEveryList) {
    // Cancel changes nothing.
    AnswerCleanup([](QDialog&) {}, "cancelCleanupButton");
    // Blocks in the dialog until the queued answer presses Cancel.
    test::ClickPart(form.get(), "cleanUpServersButton");
    // Both the dead and alive lines are still there.
    EXPECT_EQ(Part<EditorWidget>("commonServersEditor")->Lines().size(), 2);

    AnswerCleanup(
        [](QDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), QStringLiteral("serverCleanupDialog"));
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("応答のない送信先を整理"));
            auto* list = test::FindPart<QTreeWidget>(&dialog, "deadServersList");
            ASSERT_EQ(list->topLevelItemCount(), 1);
            QTreeWidgetItem* item = list->topLevelItem(0);
            EXPECT_EQ(item->text(0), QString::fromLatin1(kDead));
            // Column 1 names every list holding the server: the common list and the blog's
            // personal list.
            EXPECT_EQ(item->text(1), QStringLiteral("共通, http://blog.example/"));
            EXPECT_EQ(item->text(2), QStringLiteral("最終成功 2026/12/10 / 直近5回: 応答がありません ×5"));
            // Nothing is removed until a server is ticked.
            EXPECT_FALSE(test::FindPart<QPushButton>(&dialog, "removeTickedServersButton")->isEnabled());
            // Ticking enables the remove button, which AnswerCleanup presses after this check
            // returns.
            item->setCheckState(0, Qt::Checked);
        },
        "removeTickedServersButton");
    test::ClickPart(form.get(), "cleanUpServersButton");

    EXPECT_EQ(Part<EditorWidget>("commonServersEditor")->Lines(), QStringList{QString::fromLatin1(kAlive)});
    // Only kDead is removed from the personal list; the blog's own server stays.
    EXPECT_EQ(PersonalPingsText(form->State().personalPings, "http://blog.example/"), "http://own/");
    // Saved at once; the backup keeps the old lists.
    Catalogue saved, backup;
    // Out parameter filled by LoadCatalogue; its value is not checked here.
    bool tree_ok = true;
    ASSERT_TRUE(LoadCatalogue(home.File("Blogs.dat"), saved, &tree_ok));
    // The .bak file holds the catalogue as it was before the clean-up saved over it.
    ASSERT_TRUE(LoadCatalogue(home.File("Blogs.dat.bak"), backup, &tree_ok));
    EXPECT_EQ(saved.common_pings.find(kDead), std::string::npos);
    EXPECT_NE(backup.common_pings.find(kDead), std::string::npos);
    // The clean-up shows no message box of its own, neither on cancel nor on removal.
    EXPECT_TRUE(dialogs.shown().empty());
}

}  // namespace
}  // namespace zq
