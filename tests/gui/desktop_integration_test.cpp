// The tray: where the desktop has one, minimising hides the program behind it and a click
// brings the main window back; where it has none, the window minimises as usual.
#include "app/desktop_integration.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "app/main_window.h"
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

TEST_F(TrayTest, MinimisingHidesEveryWindowBehindTheIconAndAClickBringsTheMainWindowBack) {
    auto* desktop = new DesktopIntegration(form.get(), DesktopIntegration::Tray::Always);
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
    auto* desktop = new DesktopIntegration(form.get(), DesktopIntegration::Tray::Always);
    form->setWindowTitle(QStringLiteral("Ping送信ツール - 送信中"));
    EXPECT_EQ(desktop->TrayIcon()->toolTip(), QStringLiteral("Ping送信ツール - 送信中"));
}

TEST_F(TrayTest, WithoutATrayMinimisingMinimisesAndHidesNothing) {
    // The window's own integration: offscreen there is no tray.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    auto* own = test::FindPart<DesktopIntegration>(form.get(), "desktopIntegration");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->TrayIcon(), nullptr);
    auto* never = new DesktopIntegration(form.get(), DesktopIntegration::Tray::Never);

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
