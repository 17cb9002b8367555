// Where a stored window comes back, and the layout values the settings keep.
#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <vector>

#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/single_send_page.h"
#include "window_parts.h"

namespace zq {
namespace {

// Each case gives a stored rectangle and the screens' available areas, with left always passed as
// the primary. The stored rectangle comes back unchanged while enough of it stays on some screen.
// Otherwise it is centred on the primary at its own size: (1920 − 621) / 2 = 649.5 gives x 649,
// and (1040 − 418) / 2 gives y 311.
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
    // Two cases bound how much must stay visible. At (1856, 1008) a 64 × 32 piece is left on the
    // primary and the window stays put. At (1880, 1020) only 40 × 20 is left, so it is centred. A
    // window larger than the screen is cut to the primary's area, and with no screens at all the
    // stored rectangle is returned as is.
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
        // All cases share one EXPECT, so the name tells which case failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceOnScreens(c.stored, c.screens, left), c.placed);
    }
}

// A frame margin makes the outer frame fit too: on a 640 × 426 area with frame (4, 32, 4, 4), the
// rectangle becomes (4, 32, 640 − 8, 426 − 36) = (4, 32, 632, 390).
TEST(WindowPlacement, AWindowLargerThanItsScreenShrinksOntoIt) {
    const QRect left(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 1024);
    const QRect scaled(0, 0, 640, 426);  // 1280 × 900 at 200 %, less a panel
    const QMargins none;
    const QMargins frame(4, 32, 4, 4);
    struct Case {
        const char* name;
        QRect stored;
        std::vector<QRect> screens;
        QMargins frame;
        QRect placed;
    };
    // Only the dimension that overflows changes, and the window moves just enough to fit. A width
    // of 2000 at x 10 becomes 1920 at x 0, while y and height stay. A window spanning x 1800 to
    // 3200 covers 120 pixels of the left screen and 1280 of the right. It shrinks onto the right
    // one, at x 1920 and 1280 wide.
    const Case cases[] = {
        {"1200 × 700 at 200 %", QRect(100, 80, 1200, 700), {scaled}, frame, QRect(4, 32, 632, 390)},
        {"too wide only", QRect(10, 40, 2000, 500), {left}, none, QRect(0, 40, 1920, 500)},
        {"too tall for the second monitor",
         QRect(2000, 100, 800, 1200),
         {left, right},
         none,
         QRect(2000, 0, 800, 1024)},
        {"mostly on the second monitor, larger than it",
         QRect(1800, 0, 1400, 900),
         {left, right},
         none,
         QRect(1920, 0, 1280, 900)},
        {"exactly the screen, with a frame",
         QRect(0, 0, 1920, 1040),
         {left},
         frame,
         QRect(4, 32, 1912, 1004)},
        {"off every screen and larger, with a frame",
         QRect(-5000, -5000, 2500, 1200),
         {left},
         frame,
         QRect(4, 32, 1912, 1004)},
        {"fits: left alone", QRect(100, 100, 900, 600), {left}, frame, QRect(100, 100, 900, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first screen doubles as the primary, where a window off every screen lands before it
        // is shrunk, as the case at (−5000, −5000) shows.
        const QRect placed = PlaceOnScreens(c.stored, c.screens, c.screens.front(), c.frame);
        EXPECT_EQ(placed, c.placed);
    }
}

// The first size is two thirds of the area, rounded down, but never narrower than the columns ask
// or lower than 600. It is also never more than the area minus the frame. On 1280 × 800, two
// thirds is 853 wide, so the columns' 1275 wins, and 533 high rises to 600. With a frame on 1280 ×
// 770, the width stops at 1280 − 8 = 1272.
TEST(WindowPlacement, TheFirstSizeShowsTheSiteListOnTheScreenThereIs) {
    const QSize columns(1275, 0);  // what the site list's columns ask for
    const QMargins frame(4, 32, 4, 4);
    struct Case {
        const char* name;
        QRect available;
        QMargins frame;
        QSize size;
    };
    const Case cases[] = {
        {"full HD: two thirds", QRect(0, 0, 1920, 1040), QMargins(), QSize(1280, 693)},
        {"1280 × 800: the columns, and 600 high", QRect(0, 0, 1280, 800), QMargins(), QSize(1275, 600)},
        {"1280 × 770 with a frame: the screen's width", QRect(0, 0, 1280, 770), frame, QSize(1272, 600)},
        {"800 × 600: the whole screen", QRect(0, 0, 800, 600), frame, QSize(792, 564)},
        {"1280 × 900 at 200 %", QRect(0, 0, 640, 426), frame, QSize(632, 390)},
        {"a large screen: two thirds", QRect(0, 0, 2560, 1400), frame, QSize(1706, 933)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstWindowSize(c.available, columns, c.frame), c.size);
    }

    // The window at that size shows every column of its site list.
    MainWindow form;
    auto* list = test::FindPart<ListSendPage>(&form, "listSendPage");
    ASSERT_NE(list, nullptr);
    // The column width comes from the real list, not the fixed 1275 used above.
    form.resize(FirstWindowSize(QRect(0, 0, 1920, 1040), QSize(list->WidthShowingAllColumns(), 0)));
    test::FindPart<QTabWidget>(&form, "pageTabs")->setCurrentWidget(list);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* sites = test::FindPart<QTableView>(&form, "siteList");
    QTRY_VERIFY(sites->isVisible());
    // A viewport at least as wide as the header's total length leaves no column cut off.
    EXPECT_GE(sites->viewport()->width(), sites->horizontalHeader()->length());
}

TEST(WindowPlacement, AFirstStartFitsTheScreenCentred) {
    // The window is checked before show(), so construction alone must have sized and placed it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    MainWindow form;
    const QRect placed = form.geometry();
    EXPECT_TRUE(screen.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "×" << placed.height();
    // The test screen is 800 wide: the window takes all of that but the frame's room.
    EXPECT_EQ(placed.size(), FirstWindowSize(screen, QSize(), FrameAllowance(&form)));
    EXPECT_GT(placed.width(), 621);
    // One pixel is allowed because an odd leftover width cannot split evenly.
    EXPECT_LE(std::abs(placed.center().x() - screen.center().x()), 1);
}

TEST(WindowPlacement, RestoringPutsAnOffScreenWindowOnThePrimaryScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    MainWindow form;
    // A rectangle 5000 pixels past the right edge keeps its 500 × 300 size but is centred on the
    // primary's available area.
    RestoreNormalGeometry(&form, QRect(screen.right() + 5000, 40, 500, 300));
    EXPECT_EQ(form.geometry().size(), QSize(500, 300));
    EXPECT_EQ(form.geometry().center(), screen.center());

    RestoreNormalGeometry(&form, QRect(30, 40, 520, 310));
    EXPECT_EQ(form.geometry(), QRect(30, 40, 520, 310));
    // A dialog that sizes itself takes the position only; a size of zero is no size.
    RestoreNormalGeometry(&form, QRect(50, 60, 999, 999), true);
    // The true argument keeps the 520 × 310 set by the call above, so only x and y change.
    EXPECT_EQ(form.geometry(), QRect(50, 60, 520, 310));
    // A zero width with a negative height also counts as no size.
    RestoreNormalGeometry(&form, QRect(70, 80, 0, -4));
    EXPECT_EQ(form.geometry(), QRect(70, 80, 520, 310));

    // Larger than the screen, stored or of its own, a window shrinks onto it.
    RestoreNormalGeometry(&form, QRect(100, 80, 2400, 1400));
    EXPECT_TRUE(screen.contains(form.geometry()));
    QDialog dialog;
    dialog.resize(2000, 1500);
    // The dialog's own 2000 × 1500 is too large. With position only, the stored 400 × 300 is
    // ignored, yet the dialog is still shrunk onto the screen.
    RestoreNormalGeometry(&dialog, QRect(20, 30, 400, 300), true);
    EXPECT_TRUE(screen.contains(dialog.geometry()));
}

TEST(WindowPlacement, AMaximisedWindowKeepsItsNormalBounds) {
    MainWindow form;
    RestoreNormalGeometry(&form, QRect(30, 40, 520, 310));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.showMaximized();
    QTRY_VERIFY(form.isMaximized());
    // The rectangle from before maximising must come back, not the maximised one.
    EXPECT_EQ(NormalGeometry(&form), QRect(30, 40, 520, 310));
}

// Values set on the pages before the first show must survive layout and appear in the widgets once
// shown.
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
    // The 250 set above reads back as 100, the value the spin box's range lets through.
    EXPECT_EQ(list->DrawCount(), 100);
    EXPECT_EQ(single->UpperCheckListHeight(), 120);
    EXPECT_EQ(test::FindPart<QListWidget>(&form, "commonServersList")->height(), 120);
    test::FindPart<QTabWidget>(&form, "pageTabs")->setCurrentWidget(list);
    // The tree is on the list page, so its width is checked once that tab is current. QTRY_COMPARE
    // waits for the layout to apply it.
    QTRY_COMPARE(test::FindPart<QTreeWidget>(&form, "categoryTree")->width(), 203);
    EXPECT_EQ(list->CategoryTreeWidth(), 203);

    // Changed while shown, the window keeps its size and the other pane gives way.
    list->SetCategoryTreeWidth(150);
    QTRY_COMPARE(test::FindPart<QTreeWidget>(&form, "categoryTree")->width(), 150);
    // The 53 pixels the tree gave up go to the other pane, not to the window.
    EXPECT_EQ(form.width(), 700);
    // A larger window gives its extra room to the site list, not to the tree.
    form.resize(900, 500);
    QTRY_COMPARE(form.width(), 900);
    // The tree keeps 150 after the resize, so the extra 200 pixels went elsewhere.
    EXPECT_EQ(list->CategoryTreeWidth(), 150);
}

}  // namespace
}  // namespace zq
