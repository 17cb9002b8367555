// A site's announce channels and ledger through the real window: the site list's menu
// opens them for the selected site, and OK keeps them in the state database.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "app/category_tree_view.h"
#include "app/main_window.h"
#include "platform/code_page.h"
#include "state/announce_store.h"
#include "state/state_store.h"
#include "support/scripted_dialog_host.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

const std::string kSite = "http://blog1.example.jp/";

class AnnounceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(std::string(ZQ_FIXTURE_DIR) + "/catalogue.dat", home.File("Blogs.dat"));
        state::LedgerRow row;
        row.site_url = kSite;
        row.entry_url = kSite + "2026/12/post.html";
        row.channel = "IndexNow";
        row.destination = "https://api.indexnow.org/indexnow";
        row.at = 1797422400;
        row.status = std::string(state::kLedgerPending);
        row.reason = Sjis("202 確認待ち");
        ASSERT_TRUE(state::AppendLedger(*state::StateStore::Open(home.path()), {row}));
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override { form.reset(); }

    // Opens the dialog for the catalogue's first site, as its menu item does.
    QDialog* OpenForFirstSite() {
        auto* tree = test::FindPart<CategoryTreeView>(form.get(), "categoryTree");
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->text(0) == QStringLiteral("すべてのサイト")) {
                tree->setCurrentItem(*it);
                emit tree->itemClicked(*it, 0);
            }
        }
        auto* list = test::FindPart<QTableView>(form.get(), "siteList");
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        test::TriggerPart(form.get(), "announceSettingsAction");
        QDialog* dialog = nullptr;
        [&] {
            QTRY_VERIFY((dialog = form->findChild<QDialog*>("announceChannelsDialog")) &&
                        dialog->isVisible());
        }();
        return dialog;
    }
    void Ok(QDialog* dialog) {
        test::FindPart<QDialogButtonBox>(dialog, "announceChannelsButtons")
            ->button(QDialogButtonBox::Ok)
            ->click();
    }

    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    std::unique_ptr<MainWindow> form;
};

TEST_F(AnnounceWindow, TheSiteMenuOpensChannelsAndLedgerAndOkKeepsThem) {
    QDialog* dialog = OpenForFirstSite();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("告知の設定 - ")));
    auto* ledger = test::FindPart<QTableWidget>(dialog, "ledgerTable");
    ASSERT_EQ(ledger->rowCount(), 1);
    EXPECT_EQ(ledger->item(0, 1)->text(), QStringLiteral("IndexNow"));
    EXPECT_EQ(ledger->item(0, 2)->text(), QStringLiteral("確認待ち"));
    EXPECT_EQ(ledger->item(0, 3)->text(), QString::fromStdString(kSite + "2026/12/post.html"));
    EXPECT_EQ(ledger->item(0, 5)->text(), QStringLiteral("202 確認待ち"));

    test::ClickPart(dialog, "newIndexNowKeyButton");
    const QString key = test::FindPart<QLineEdit>(dialog, "indexNowKeyEdit")->text();
    EXPECT_EQ(key.size(), 32);
    EXPECT_TRUE(test::FindPart<QCheckBox>(dialog, "indexNowCheckBox")->isChecked());
    EXPECT_TRUE(test::FindPart<QLabel>(dialog, "keyFileLabel")
                    ->text()
                    .contains(QString::fromStdString(kSite) + key + QStringLiteral(".txt")));

    // A key location on another host is refused, and the dialog stays.
    test::FindPart<QLineEdit>(dialog, "keyLocationEdit")
        ->setText(QStringLiteral("http://other.example/k.txt"));
    Ok(dialog);
    ASSERT_EQ(dialogs.errors().size(), 1u);
    EXPECT_EQ(dialogs.errors()[0], Sjis("鍵ファイルはサイトと同じホストのURLに置いてください。"));
    EXPECT_TRUE(dialog->isVisible());

    test::FindPart<QLineEdit>(dialog, "keyLocationEdit")->clear();
    test::FindPart<QCheckBox>(dialog, "webSubCheckBox")->setChecked(false);
    Ok(dialog);
    QTRY_VERIFY(!form->findChild<QDialog*>("announceChannelsDialog"));
    const auto stored = state::LoadSiteChannels(*state::StateStore::Open(home.path()), kSite);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->indexnow_on);
    EXPECT_EQ(stored->indexnow_key, key.toStdString());
    EXPECT_EQ(stored->indexnow_key_location, "");
    EXPECT_FALSE(stored->websub_on);
}

}  // namespace
}  // namespace zq
