// Where a stored window comes back, and the layout values the settings keep.
#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <vector>

#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/single_send_page.h"
#include "window_parts.h"

namespace zq {
namespace {

TEST(WindowPlacement, OffScreenWindowsComeBackOnThePrimaryScreen) {
    const QRect left(0, 0, 1920, 1040);          // primary, a task bar below
    const QRect right(1920, 0, 1280, 1024);      // a second monitor to the right
    const QRect above(-200, -1080, 1920, 1080);  // and one above, shifted left
    struct Case {
        const char* name;
        QRect stored;
        std::vector<QRect> screens;
        QRect placed;
    };
    const Case cases[] = {
        {"inside the primary screen", QRect(100, 100, 621, 418), {left}, QRect(100, 100, 621, 418)},
        {"on the second monitor", QRect(2000, 300, 621, 418), {left, right}, QRect(2000, 300, 621, 418)},
        {"on a monitor above", QRect(0, -900, 621, 418), {left, right, above}, QRect(0, -900, 621, 418)},
        {"across two monitors", QRect(1700, 50, 621, 418), {left, right}, QRect(1700, 50, 621, 418)},
        {"mostly off, a grip left", QRect(1856, 1008, 621, 418), {left}, QRect(1856, 1008, 621, 418)},
        {"second monitor unplugged", QRect(2000, 300, 621, 418), {left}, QRect(649, 311, 621, 418)},
        {"monitor above unplugged", QRect(0, -900, 621, 418), {left, right}, QRect(649, 311, 621, 418)},
        {"too little left to grab", QRect(1880, 1020, 621, 418), {left}, QRect(649, 311, 621, 418)},
        {"far away, larger than the screen",
         QRect(-5000, -5000, 2500, 1200),
         {left, right},
         QRect(0, 0, 1920, 1040)},
        {"a small window wholly on screen", QRect(10, 10, 20, 20), {left}, QRect(10, 10, 20, 20)},
        {"no screens known", QRect(9000, 9000, 621, 418), {}, QRect(9000, 9000, 621, 418)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceOnScreens(c.stored, c.screens, left), c.placed);
    }
}

TEST(WindowPlacement, RestoringPutsAnOffScreenWindowOnThePrimaryScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    MainWindow form;
    RestoreNormalGeometry(&form, QRect(screen.right() + 5000, 40, 500, 300));
    EXPECT_EQ(form.geometry().size(), QSize(500, 300));
    EXPECT_EQ(form.geometry().center(), screen.center());

    RestoreNormalGeometry(&form, QRect(30, 40, 520, 310));
    EXPECT_EQ(form.geometry(), QRect(30, 40, 520, 310));
    // A dialog that sizes itself takes the position only; a size of zero is no size.
    RestoreNormalGeometry(&form, QRect(50, 60, 999, 999), true);
    EXPECT_EQ(form.geometry(), QRect(50, 60, 520, 310));
    RestoreNormalGeometry(&form, QRect(70, 80, 0, -4));
    EXPECT_EQ(form.geometry(), QRect(70, 80, 520, 310));
}

TEST(WindowPlacement, AMaximisedWindowKeepsItsNormalBounds) {
    MainWindow form;
    RestoreNormalGeometry(&form, QRect(30, 40, 520, 310));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.showMaximized();
    QTRY_VERIFY(form.isMaximized());
    EXPECT_EQ(NormalGeometry(&form), QRect(30, 40, 520, 310));
}

TEST(WindowLayoutValues, SetBeforeTheWindowShowsAndReadBack) {
    MainWindow form;
    auto* single = test::FindPart<SingleSendPage>(&form, "singleSendPage");
    auto* list = test::FindPart<ListSendPage>(&form, "listSendPage");
    ASSERT_TRUE(single && list);
    single->SetDrawCount(7);
    list->SetDrawCount(250);  // past the spin box's range
    single->SetUpperCheckListHeight(120);
    list->SetCategoryTreeWidth(203);
    form.resize(700, 500);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(single->DrawCount(), 7);
    EXPECT_EQ(test::FindPart<QSpinBox>(&form, "singleDrawCountSpin")->value(), 7);
    EXPECT_EQ(list->DrawCount(), 100);
    EXPECT_EQ(single->UpperCheckListHeight(), 120);
    EXPECT_EQ(test::FindPart<QListWidget>(&form, "commonServersList")->height(), 120);
    test::FindPart<QTabWidget>(&form, "pageTabs")->setCurrentWidget(list);
    QTRY_COMPARE(test::FindPart<QTreeWidget>(&form, "categoryTree")->width(), 203);
    EXPECT_EQ(list->CategoryTreeWidth(), 203);

    // Changed while shown, the window keeps its size and the other pane gives way.
    list->SetCategoryTreeWidth(150);
    QTRY_COMPARE(test::FindPart<QTreeWidget>(&form, "categoryTree")->width(), 150);
    EXPECT_EQ(form.width(), 700);
    // A larger window gives its extra room to the site list, not to the tree.
    form.resize(900, 500);
    QTRY_COMPARE(form.width(), 900);
    EXPECT_EQ(list->CategoryTreeWidth(), 150);
}

}  // namespace
}  // namespace zq
