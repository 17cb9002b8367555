// Each server's record where the servers are edited: the single-send check lists show it,
// a send updates it, and "応答のない送信先を整理" removes the ticked servers that no longer
// answer from every list, the catalogue's backup keeping the old lists.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "app/editor_widget.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "support/local_http_server.h"
#include "support/ping_replies.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_dialog_host.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

using state::ServerOutcome;

constexpr const char* kDead = "http://dead.example/rpc";
constexpr const char* kAlive = "http://alive.example/rpc";
constexpr const char* kNew = "http://new.example/rpc";
// 2026/12/10 12:00:00 JST.
constexpr std::int64_t kDec10Noon = 1'796'871'600;

state::ServerRecord Record(ServerOutcome outcome, int times, std::int64_t last_success) {
    state::ServerRecord record;
    for (int i = 0; i < times; ++i) state::ApplyServerVerdict(record, {outcome, 0, "", kDec10Noon + i});
    record.last_success = last_success;
    return record;
}

class ServerRecordsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Catalogue catalogue;
        catalogue.common_pings = std::string(kDead) + "\r\n" + kAlive;
        catalogue.selected_pings = kNew;
        StorePersonalPings(catalogue.personal_pings, "http://blog.example/",
                           std::string(kDead) + "\r\nhttp://own/");
        ASSERT_TRUE(SaveCatalogue(home.File("Blogs.dat"), catalogue));
        form = std::make_unique<MainWindow>();
        ASSERT_TRUE(form->StartUp(home.path()));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->State().serverRecords[kDead] = Record(ServerOutcome::TimedOut, 5, kDec10Noon);
        form->State().serverRecords[kAlive] = Record(ServerOutcome::Accepted, 1, kDec10Noon);
        emit form->State().serverRecordsChanged();
    }
    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }
    QListWidgetItem* Item(const char* list, int row) const { return Part<QListWidget>(list)->item(row); }

    test::ScopedTimeZone japan{"Asia/Tokyo"};
    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    std::unique_ptr<MainWindow> form;
};

TEST_F(ServerRecordsWindow, TheCheckListsShowEachServersRecord) {
    QListWidgetItem* dead = Item("commonServersList", 0);
    ASSERT_EQ(dead->text(), QString::fromLatin1(kDead));
    EXPECT_EQ(dead->toolTip(), QStringLiteral("最終成功 2026/12/10 / 直近5回: 応答がありません ×5"));
    EXPECT_EQ(dead->data(Qt::AccessibleDescriptionRole).toString(), dead->toolTip());
    EXPECT_FALSE(dead->icon().isNull());
    EXPECT_EQ(Item("commonServersList", 1)->toolTip(),
              QStringLiteral("最終成功 2026/12/10 / 直近1回: 成功 ×1"));
    QListWidgetItem* never = Item("selectedServersList", 0);
    EXPECT_EQ(never->toolTip(), QStringLiteral("送信の記録はありません"));
    EXPECT_TRUE(never->icon().isNull());
}

TEST_F(ServerRecordsWindow, ASendCountsEachVerdictInItsServersRecord) {
    test::LocalHttpServer server([](httplib::Server& s) {
        s.Post("/ok", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(test::kPingAccepted, "text/xml");
        });
    });
    Part<EditorWidget>("commonServersEditor")->SetAllText(QString::fromStdString(server.Url("/ok")));
    emit form->State().sendRequested("http://blog.example/", "Blog", server.Url("/ok") + "\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    const auto& record = form->State().serverRecords.at(server.Url("/ok"));
    EXPECT_EQ(record.Count(ServerOutcome::Accepted), 1);
    EXPECT_GT(record.last_success, 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        Item("commonServersList", 0)->toolTip().endsWith(QStringLiteral("直近1回: 成功 ×1")), 5000);
}

// Finds the clean-up dialog once it is open, lets check look at it, then presses button.
void AnswerCleanup(const std::function<void(QDialog&)>& check, const char* button) {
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
    test::ClickPart(form.get(), "cleanUpServersButton");
    EXPECT_EQ(Part<EditorWidget>("commonServersEditor")->Lines().size(), 2);

    AnswerCleanup(
        [](QDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), QStringLiteral("serverCleanupDialog"));
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("応答のない送信先を整理"));
            auto* list = test::FindPart<QTreeWidget>(&dialog, "deadServersList");
            ASSERT_EQ(list->topLevelItemCount(), 1);
            QTreeWidgetItem* item = list->topLevelItem(0);
            EXPECT_EQ(item->text(0), QString::fromLatin1(kDead));
            EXPECT_EQ(item->text(1), QStringLiteral("共通, http://blog.example/"));
            EXPECT_EQ(item->text(2), QStringLiteral("最終成功 2026/12/10 / 直近5回: 応答がありません ×5"));
            // Nothing is removed until a server is ticked.
            EXPECT_FALSE(test::FindPart<QPushButton>(&dialog, "removeTickedServersButton")->isEnabled());
            item->setCheckState(0, Qt::Checked);
        },
        "removeTickedServersButton");
    test::ClickPart(form.get(), "cleanUpServersButton");

    EXPECT_EQ(Part<EditorWidget>("commonServersEditor")->Lines(), QStringList{QString::fromLatin1(kAlive)});
    EXPECT_EQ(PersonalPingsText(form->State().personalPings, "http://blog.example/"), "http://own/");
    // Saved at once; the backup keeps the old lists.
    Catalogue saved, backup;
    bool tree_ok = true;
    ASSERT_TRUE(LoadCatalogue(home.File("Blogs.dat"), saved, &tree_ok));
    ASSERT_TRUE(LoadCatalogue(home.File("Blogs.dat.bak"), backup, &tree_ok));
    EXPECT_EQ(saved.common_pings.find(kDead), std::string::npos);
    EXPECT_NE(backup.common_pings.find(kDead), std::string::npos);
    EXPECT_TRUE(dialogs.shown().empty());
}

}  // namespace
}  // namespace zq
