// The tray: where the desktop has one, minimising hides the program behind it and a click
// brings the main window back; where it has none, the window minimises as usual.
#include "app/desktop_integration.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/app_state.h"
#include "app/changed_sites_sender.h"
#include "app/main_window.h"
#include "app/update_check_controller.h"
#include "platform/code_page.h"
#include "platform/dialog_host.h"
#include "support/scripted_dialog_host.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<MainWindow>();
        // Stands in for the registration dialog: another window of the program.
        dialog = std::make_unique<QDialog>();
        dialog->setWindowTitle(QStringLiteral("サイト登録"));
        form->show();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        dialog.reset();
        form.reset();
    }

    std::unique_ptr<MainWindow> form;
    std::unique_ptr<QDialog> dialog;
};

bool Always() {
    return true;
}

TEST_F(TrayTest, MinimisingHidesEveryWindowBehindTheIconAndAClickBringsTheMainWindowBack) {
    auto* desktop = new DesktopIntegration(form.get(), Always);
    QSystemTrayIcon* tray = desktop->TrayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->isVisible());
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_EQ(tray->toolTip(), form->windowTitle());

    form->showMinimized();
    QTRY_VERIFY(desktop->InTray());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(tray->isVisible());

    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(desktop->InTray());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(tray->isVisible());
    // The dialog comes back only through its own command.
    EXPECT_FALSE(dialog->isVisible());

    // The same road again: the icon works more than once.
    form->showMinimized();
    QTRY_VERIFY(desktop->InTray());
    EXPECT_FALSE(form->isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(TrayTest, TheIconsHintFollowsTheWindowTitle) {
    auto* desktop = new DesktopIntegration(form.get(), Always);
    form->setWindowTitle(QStringLiteral("Ping送信ツール - 送信中"));
    EXPECT_EQ(desktop->TrayIcon()->toolTip(), QStringLiteral("Ping送信ツール - 送信中"));
    desktop->SetStatusLines(QStringLiteral("自動チェックなし"));
    EXPECT_EQ(desktop->TrayIcon()->toolTip(), QStringLiteral("Ping送信ツール - 送信中\n自動チェックなし"));
}

// The window's own icon, where a tray is made to be: its menu, and a tooltip that says
// how the last check went and when the next one runs.
TEST_F(TrayTest, TheIconsMenuRunsTheWindowsCommandsAndItsTooltipSaysWhatTheCheckDid) {
    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    ASSERT_TRUE(form->StartUp(home.path()));
    form->Desktop().SetTrayProbe(Always);
    QSystemTrayIcon* tray = form->Desktop().TrayIcon();
    ASSERT_NE(tray, nullptr);
    QMenu* menu = tray->contextMenu();
    ASSERT_EQ(menu, test::FindPart<QMenu>(form.get(), "trayMenu"));
    QStringList captions;
    for (const QAction* item : menu->actions()) captions.append(item->isSeparator() ? "|" : item->text());
    EXPECT_EQ(captions,
              (QStringList{"表示", "|", "更新チェック", "更新されたサイトにPing送信", "|", "終了"}));
    const auto item = [menu](const char* caption) {
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(caption)) return action;
        ADD_FAILURE() << "no item " << caption;
        return static_cast<QAction*>(nullptr);
    };

    // The commands are the window's, asked and refused as there.
    dialogs.Answer(DialogResult::No);
    item("更新チェック")->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].message, Sjis("すべてのサイトの更新状況をチェックしますか？"));
    item("更新されたサイトにPing送信")->trigger();
    EXPECT_EQ(dialogs.errors().back(), Sjis("更新されたサイトはありません"));
    // ... and enabled with them.
    form->State().checking = true;
    form->UpdateActions();
    EXPECT_FALSE(item("更新チェック")->isEnabled());
    EXPECT_FALSE(item("更新されたサイトにPing送信")->isEnabled());
    form->State().checking = false;
    form->UpdateActions();
    EXPECT_TRUE(item("更新チェック")->isEnabled());

    // The tooltip: no schedule, then the next check, then the last check's result.
    EXPECT_EQ(tray->toolTip(), form->windowTitle() + QStringLiteral("\n自動チェックなし"));
    form->State().SetAutoCheckMinutes(30);
    const QString next = ScheduledTimeText(form->State().NextAutoCheck(), QDateTime::currentDateTime());
    EXPECT_EQ(tray->toolTip(), form->windowTitle() + QStringLiteral("\n次回の更新チェック: ") + next);
    ASSERT_TRUE(form->UpdateChecks().StartUpdateCheck());
    QTRY_VERIFY(!form->State().checking);
    EXPECT_TRUE(tray->toolTip().contains(QStringLiteral("\n前回の更新チェック (")));
    EXPECT_TRUE(tray->toolTip().contains(
        QStringLiteral("): 更新チェック完了: 0件中 0件が更新\n次回の更新チェック: ")))
        << tray->toolTip().toStdString();

    // "表示" brings the window back from the tray, "終了" asks the program to end.
    form->showMinimized();
    QTRY_VERIFY(form->Desktop().InTray());
    item("表示")->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    QSignalSpy quit(&form->Desktop(), &DesktopIntegration::quitRequested);
    item("終了")->trigger();
    EXPECT_EQ(quit.count(), 1);
}

// A tray that comes after the start is used from then on; one that goes gives the window
// back, which then minimises as usual.
TEST_F(TrayTest, TheTraysComingAndGoingIsFollowed) {
    bool tray_there = false;
    auto* desktop = new DesktopIntegration(form.get(), [&] { return tray_there; });
    EXPECT_EQ(desktop->TrayIcon(), nullptr);
    EXPECT_TRUE(test::FindPart<QTimer>(desktop, "trayWatchTimer")->isActive());
    form->showMinimized();
    QTest::qWait(50);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(desktop->InTray());

    // The tray comes while the window is minimised: it goes behind the icon.
    tray_there = true;
    desktop->FollowTray();
    ASSERT_NE(desktop->TrayIcon(), nullptr);
    QTRY_VERIFY(desktop->InTray());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(desktop->TrayIcon()->isVisible());

    // It goes while the window is behind it: the window comes back.
    tray_there = false;
    desktop->FollowTray();
    EXPECT_EQ(desktop->TrayIcon(), nullptr);
    EXPECT_FALSE(desktop->InTray());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(dialog->isHidden());  // hidden with the window, shown by its own command

    form->showMinimized();
    QTest::qWait(50);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(desktop->InTray());

    // And it comes back while the window is shown: minimising hides it again.
    form->showNormal();
    tray_there = true;
    desktop->FollowTray();
    EXPECT_TRUE(form->isVisible());
    form->showMinimized();
    QTRY_VERIFY(desktop->InTray());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(TrayTest, WithoutATrayMinimisingMinimisesAndHidesNothing) {
    // The window's own integration: offscreen there is no tray.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    auto* own = test::FindPart<DesktopIntegration>(form.get(), "desktopIntegration");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->TrayIcon(), nullptr);
    auto* never = new DesktopIntegration(form.get(), [] { return false; });

    form->showMinimized();
    QTest::qWait(50);
    EXPECT_TRUE(form->isMinimized());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(own->InTray());
    EXPECT_FALSE(never->InTray());
    EXPECT_TRUE(form->findChildren<QSystemTrayIcon*>().isEmpty());
}

TEST(StartPages, EveryPageControlShowsItsFirstPageAfterStartUp) {
    test::TempDir home;
    MainWindow form;
    const char* page_controls[] = {"pageTabs", "siteTabs", "serverListTabs", "logTabs"};
    for (const char* name : page_controls) {
        auto* pages = test::FindPart<QTabWidget>(&form, name);
        ASSERT_NE(pages, nullptr);
        pages->setCurrentIndex(pages->count() - 1);
    }
    form.StartUp(home.path());
    for (const char* name : page_controls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::FindPart<QTabWidget>(&form, name)->currentIndex(), 0);
    }
}

}  // namespace
}  // namespace zq
