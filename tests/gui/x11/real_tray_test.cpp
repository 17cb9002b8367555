// The tray under a real X server with a real tray host (trayer), as a desktop with a panel
// has one: the icon is made when the host appears, takes the program when it is hidden,
// and when the host goes away the window comes back. Run by run_with_tray_host.sh, which
// starts a private Xvfb; ZQ_TRAY_HOST names the tray host's program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_setup.h"
#include "app/desktop_integration.h"
#include "app/main_window.h"
#include "support/child_process.h"

namespace zq {
namespace {

// The tray host, docked at the screen's top edge; killed when the object goes.
std::unique_ptr<test::ChildProcess> StartTrayHost() {
    return std::make_unique<test::ChildProcess>(std::vector<std::string>{
        std::getenv("ZQ_TRAY_HOST"), "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
        "200", "--height", "24", "--SetDockType", "true"});
}

// The desktop's answer can take a moment after the host starts or ends.
constexpr int kTrayWaitMs = 15000;

class RealTray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_NE(std::getenv("ZQ_TRAY_HOST"), nullptr);
    }
};

TEST_F(RealTray, AHostThatComesAndGoesIsFollowed) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a tray host runs already";
    MainWindow form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    DesktopIntegration& desktop = form.Desktop();
    EXPECT_EQ(desktop.TrayIcon(), nullptr);

    // The host appears after the start: the window's own watch finds it.
    auto host = StartTrayHost();
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), kTrayWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(desktop.TrayIcon() != nullptr, kTrayWaitMs);
    QSystemTrayIcon* tray = desktop.TrayIcon();
    EXPECT_EQ(tray->contextMenu()->objectName(), QStringLiteral("trayMenu"));
    EXPECT_TRUE(tray->toolTip().startsWith(form.windowTitle()));

    // Hidden behind the icon, which the host shows.
    desktop.HideToTray();
    EXPECT_TRUE(desktop.InTray());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(tray->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!tray->geometry().isEmpty(), kTrayWaitMs);

    // The host goes: the window comes back by itself and minimises as usual from then on.
    host.reset();
    QTRY_VERIFY_WITH_TIMEOUT(desktop.TrayIcon() == nullptr, kTrayWaitMs);
    EXPECT_FALSE(desktop.InTray());
    EXPECT_TRUE(form.isVisible());
    desktop.HideToTray();
    EXPECT_TRUE(form.isVisible());
}

TEST_F(RealTray, AHostThereAtTheStartIsUsedAtOnce) {
    auto host = StartTrayHost();
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), kTrayWaitMs);
    MainWindow form;
    ASSERT_NE(form.Desktop().TrayIcon(), nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Desktop().HideToTray();
    QTRY_VERIFY_WITH_TIMEOUT(!form.Desktop().TrayIcon()->geometry().isEmpty(), kTrayWaitMs);
    form.Desktop().RestoreFromTray();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Desktop().TrayIcon()->isVisible());
}

}  // namespace
}  // namespace zq

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    zq::SetupApplication(app);
    return RUN_ALL_TESTS();
}
