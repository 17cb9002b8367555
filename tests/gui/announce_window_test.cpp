// A site's announce channels and ledger through the real window: the site list's menu
// opens them for the selected site, and OK keeps them in the state database.
#include <gtest/gtest.h>
#include <httplib.h>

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
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/announce_channels_dialog.h"
#include "app/category_tree_view.h"
#include "app/main_window.h"
#include "platform/code_page.h"
#include "state/announce_store.h"
#include "state/state_store.h"
#include "support/local_http_server.h"
#include "support/scripted_dialog_host.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

// The site URL the ledger row is written for; the first test expects the catalogue fixture's first
// site to carry this URL, since that site's dialog shows the row and its stored channels are read
// back under it.
const std::string kSite = "http://blog1.example.jp/";

// Each test gets a fresh home folder holding the fixture catalogue and one pending IndexNow ledger
// row, plus a shown main window started on that folder.
class AnnounceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The catalogue has to be in the home folder before StartUp, which loads it from there.
        std::filesystem::copy_file(std::string(ZQ_FIXTURE_DIR) + "/catalogue.dat", home.File("Blogs.dat"));
        state::LedgerRow row;
        row.site_url = kSite;
        row.entry_url = kSite + "2026/12/post.html";
        row.channel = "IndexNow";
        row.destination = "https://api.indexnow.org/indexnow";
        row.at = 1797422400;
        // A pending row: the dialog shows this status as the text in its third column, and shows
        // the reason unchanged in the sixth.
        row.status = std::string(state::kLedgerPending);
        row.reason = Sjis("202 確認待ち");
        // The row goes into the state database of the home folder before the window starts, so the
        // window finds it in that same database.
        ASSERT_TRUE(state::AppendLedger(*state::StateStore::Open(home.path()), {row}));
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override { form.reset(); }

    // Opens the dialog for the catalogue's first site, as its menu item does.
    QDialog* OpenForFirstSite() {
        // Making the all-sites category current means row 0 of the site list is the catalogue's
        // first site, whatever category was shown before. Emitting itemClicked runs the same
        // handling as a user's click, not just a change of the current item.
        auto* tree = test::FindPart<CategoryTreeView>(form.get(), "categoryTree");
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->text(0) == QStringLiteral("すべてのサイト")) {
                tree->setCurrentItem(*it);
                emit tree->itemClicked(*it, 0);
            }
        }
        auto* list = test::FindPart<QTableView>(form.get(), "siteList");
        // ClearAndSelect with Rows replaces any earlier selection with the whole first row, and
        // the menu action then works on that row.
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        test::TriggerPart(form.get(), "announceSettingsAction");
        QDialog* dialog = nullptr;
        // QTRY_VERIFY returns from the function it is in when it fails, so it runs in a lambda
        // that is called at once. On a timeout this method returns nullptr, and the caller's
        // ASSERT_NE reports it.
        [&] {
            // The dialog is found by object name among the window's children, and it must also be
            // visible, not just created.
            QTRY_VERIFY((dialog = form->findChild<QDialog*>("announceChannelsDialog")) &&
                        dialog->isVisible());
        }();
        return dialog;
    }
    // Clicking OK either stores the settings and closes the dialog, or reports an error through
    // the dialog host and leaves the dialog open.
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
    // The table holds just the one row written in SetUp. Columns 1, 2, 3 and 5 hold the channel,
    // the status text, the entry URL and the reason.
    ASSERT_EQ(ledger->rowCount(), 1);
    EXPECT_EQ(ledger->item(0, 1)->text(), QStringLiteral("IndexNow"));
    EXPECT_EQ(ledger->item(0, 2)->text(), QStringLiteral("確認待ち"));
    EXPECT_EQ(ledger->item(0, 3)->text(), QString::fromStdString(kSite + "2026/12/post.html"));
    EXPECT_EQ(ledger->item(0, 5)->text(), QStringLiteral("202 確認待ち"));

    // A new key is 32 characters long and turns IndexNow on. With no key location given, the label
    // names the default file at the site root: the site URL, then the key, then .txt.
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
    // The refusal arrives as exactly one error in the scripted dialog host.
    Ok(dialog);
    ASSERT_EQ(dialogs.errors().size(), 1u);
    EXPECT_EQ(dialogs.errors()[0], Sjis("鍵ファイルはサイトと同じホストのURLに置いてください。"));
    EXPECT_TRUE(dialog->isVisible());

    // With the location cleared, the dialog uses the site-root default, and it is stored as an
    // empty string, as checked below.
    test::FindPart<QLineEdit>(dialog, "keyLocationEdit")->clear();
    test::FindPart<QCheckBox>(dialog, "webSubCheckBox")->setChecked(false);
    Ok(dialog);
    // Once it is accepted, the dialog is no longer among the window's children.
    QTRY_VERIFY(!form->findChild<QDialog*>("announceChannelsDialog"));
    // Reading through a store opened fresh on the home folder shows that the settings reached the
    // database and not only the dialog.
    const auto stored = state::LoadSiteChannels(*state::StateStore::Open(home.path()), kSite);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->indexnow_on);
    EXPECT_EQ(stored->indexnow_key, key.toStdString());
    EXPECT_EQ(stored->indexnow_key_location, "");
    EXPECT_FALSE(stored->websub_on);
}

// The key file, checked on the site as `tavimora-cli indexnow` checks it: not there yet
// (404), then saved from the dialog, put on the site and found. The check runs while the
// window goes on, and the dialog names the endpoint in use.
TEST_F(AnnounceWindow, TheKeyFileIsCheckedOnTheSiteAndCanBeSaved) {
    // The mutex guards uploaded, which the test changes while the server's request handler reads
    // it.
    std::mutex mutex;
    std::string uploaded;  // what the site serves as its key file, once put there
    test::LocalHttpServer site([&](httplib::Server& s) {
        // Any path of letters, digits and hyphens ending in .txt gets an answer: 404 while
        // uploaded is empty, and its content after that.
        s.Get(R"(/[A-Za-z0-9-]+\.txt)", [&](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (uploaded.empty())
                res.status = 404;
            else
                res.set_content(uploaded, "text/plain");
        });
    });
    // The dialog is built directly on an in-memory store for the local server's root, so this test
    // needs neither the catalogue nor the site list.
    auto store = state::StateStore::InMemory();
    AnnounceChannelsDialog dialog(*store, site.Url("/"), "blog", form.get());
    dialog.show();
    auto* result = test::FindPart<QLabel>(&dialog, "keyFileCheckLabel");
    auto* check = test::FindPart<QPushButton>(&dialog, "checkKeyFileButton");
    // With the endpoint field empty, the label names the default endpoint. Typing in the field
    // changes the label at once.
    EXPECT_EQ(test::FindPart<QLabel>(&dialog, "indexNowEndpointLabel")->text(),
              QStringLiteral("使う送信先: https://api.indexnow.org/indexnow"));
    test::FindPart<QLineEdit>(&dialog, "indexNowEndpointEdit")
        ->setText(QString::fromStdString(site.Url("/in")));
    EXPECT_EQ(test::FindPart<QLabel>(&dialog, "indexNowEndpointLabel")->text(),
              QStringLiteral("使う送信先: ") + QString::fromStdString(site.Url("/in")));

    test::ClickPart(&dialog, "newIndexNowKeyButton");
    const std::string key = test::FindPart<QLineEdit>(&dialog, "indexNowKeyEdit")->text().toStdString();
    const QString file_url = QString::fromStdString(site.Url("/" + key + ".txt"));
    EXPECT_TRUE(result->text().startsWith(QStringLiteral("鍵ファイルはまだ確かめていません")));
    // The check runs while the event loop goes on. The button turns into a stop button at once and
    // turns back when the check ends.
    check->click();
    EXPECT_EQ(check->text(), QStringLiteral("確かめるのをやめる"));
    QTRY_COMPARE(check->text(), QStringLiteral("鍵ファイルを確かめる"));
    EXPECT_EQ(result->text(),
              QStringLiteral("鍵ファイルが見つかりません: 鍵ファイルがありません (HTTP 404)\n") + file_url +
                  QStringLiteral(" にキーだけを1行書いたファイルを置いてから、もう一度確かめてください。"
                                 "それまでIndexNowは送った記事を受け付けません"));
    // IndexNow stays on: the posts wait for the key.
    EXPECT_TRUE(test::FindPart<QCheckBox>(&dialog, "indexNowCheckBox")->isChecked());

    // Type answers the save dialog with this path. The saved file holds only the key and a
    // newline.
    const std::string saved = home.File(key + ".txt");
    dialogs.Type(saved);
    test::ClickPart(&dialog, "saveKeyFileButton");
    EXPECT_EQ(test::ReadBytes(saved), key + "\n");
    EXPECT_TRUE(result->text().contains(file_url)) << result->text().toStdString();
    {
        std::lock_guard lock(mutex);
        uploaded = test::ReadBytes(saved);
    }
    // The handler now serves the saved bytes, so the second check finds the key.
    check->click();
    QTRY_COMPARE(result->text(), QStringLiteral("鍵ファイルにキーがあります: ") + file_url);

    // A wrong key in the file is named as such.
    {
        std::lock_guard lock(mutex);
        uploaded = "another-key-1234\n";
    }
    // The file is served, but its text differs from the key, which is reported differently from a
    // missing file and raises no error dialog.
    check->click();
    QTRY_COMPARE(check->text(), QStringLiteral("鍵ファイルを確かめる"));
    EXPECT_TRUE(result->text().startsWith(QStringLiteral("鍵ファイルの中身がキーと一致しません\n")));
    EXPECT_TRUE(dialogs.errors().empty());

    // Every button and field names itself to assistive technology: a button by its
    // caption, a field by its label, which is its buddy.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        // Buttons with no object name belong to the button box and are skipped.
        if (button->objectName().isEmpty()) continue;  // the button box's own
        EXPECT_EQ(button->accessibleName(), button->text()) << button->objectName().toStdString();
        EXPECT_EQ(button->accessibleDescription(), button->toolTip()) << button->objectName().toStdString();
    }
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (auto* edit = qobject_cast<QLineEdit*>(label->buddy())) {
            EXPECT_EQ(edit->accessibleName(), label->text()) << edit->objectName().toStdString();
        }
    }
    // Each line edit must be the buddy of at least one label, so none is left without a name.
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        const auto labels = dialog.findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == edit; }))
            << edit->objectName().toStdString();
    }
}

// Closing the dialog while the site stays silent cuts the check at once.
TEST_F(AnnounceWindow, ClosingTheDialogCutsAKeyFileCheck) {
    // The silent server accepts connections and never answers, so the check stays open until it is
    // cut.
    test::SilentServer silent;
    auto store = state::StateStore::InMemory();
    auto dialog = std::make_unique<AnnounceChannelsDialog>(*store, silent.Url("/"), "blog", form.get());
    dialog->show();
    test::ClickPart(dialog.get(), "newIndexNowKeyButton");
    test::ClickPart(dialog.get(), "checkKeyFileButton");
    EXPECT_TRUE(dialog->CheckingKeyFile());
    // Waiting until the connection is accepted makes sure the check has really reached the server
    // before the dialog closes.
    QTRY_VERIFY(silent.accepted() > 0);
    const auto began = std::chrono::steady_clock::now();
    // reject has to end the check before it returns. The five-second bound limits how long closing
    // may wait on the silent server.
    dialog->reject();
    EXPECT_FALSE(dialog->CheckingKeyFile());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    dialog.reset();
}

}  // namespace
}  // namespace zq
