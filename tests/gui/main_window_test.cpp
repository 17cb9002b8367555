/*
 * Tests the main window as a user meets it. The fixture makes and shows a new MainWindow for every
 * test and waits until it is exposed, so sizes and visibility come from a real layout. Part finds
 * any child, widget or action, by object name, so these tests pin the names as well. The checks
 * cover page and tab order, tool bar groups, hints and icons, shared actions, how commands follow
 * the sending and checking flags, layout sizes, fonts and the about box. Where the window reacts
 * later, QTest::qWaitFor keeps processing events until the condition holds.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <map>
#include <memory>
#include <vector>

#include "app/category_tree_view.h"
#include "app/check_list.h"
#include "app/editor_widget.h"
#include "app/registration_dialog.h"
#include "window_parts.h"

namespace zq {
namespace {

class MainWindowFrame : public ::testing::Test {
protected:
    // If the window is never exposed, the ASSERT stops the test before its body runs.
    void SetUp() override {
        form = std::make_unique<MainWindow>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // The window is destroyed after every test, so no test sees another's state.
    void TearDown() override { form.reset(); }

    // T may also be a non-widget object such as QAction, as several tests use it.
    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }

    std::unique_ptr<MainWindow> form;
};

// Captions in tab order, one per page.
QStringList TabCaptions(const QTabWidget* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) out.append(tabs->tabText(i));
    return out;
}

// The application name is process-wide rather than part of the window, and unlike the title it is
// written with a full-width digit. The first page is current at start.
TEST_F(MainWindowFrame, StartsWithItsCaptionAndFourPagesInOrder) {
    EXPECT_EQ(form->objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ping送信ツール - Tavimora 1号"));
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Ping送信ツール Tavimora １号"));

    EXPECT_EQ(TabCaptions(Part<QTabWidget>("pageTabs")),
              (QStringList{"単発送信モード", "リスト送信モード", "共通Ping送信先リスト", "送信ログ"}));
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->widget(0), Part<QWidget>("singleSendPage"));
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->widget(1), Part<QWidget>("listSendPage"));
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->widget(2), Part<QWidget>("pingListsPage"));
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->widget(3), Part<QWidget>("sendLogPage"));
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->currentIndex(), 0);

    EXPECT_EQ(TabCaptions(Part<QTabWidget>("siteTabs")), (QStringList{"サイトリスト", "個別Ping送信先"}));
    EXPECT_EQ(TabCaptions(Part<QTabWidget>("serverListTabs")),
              (QStringList{"共通Ping送信先", "選択Ping送信先"}));
    EXPECT_EQ(TabCaptions(Part<QTabWidget>("logTabs")),
              (QStringList{"Ping送信ログ", "Ping送信失敗ログ", "Ping送信キュー"}));
    // The failure log editor must sit inside the second log tab, not merely somewhere in the
    // window.
    EXPECT_EQ(Part<QTabWidget>("logTabs")->widget(1), Part<QWidget>("failureLogTab"));
    EXPECT_EQ(Part<QTabWidget>("logTabs")->widget(1)->findChild<EditorWidget*>(),
              Part<EditorWidget>("failureLogEditor"));
    EXPECT_EQ(Part<QLabel>("editedSiteLabel")->text(), QStringLiteral("未選択"));
}

// Each tool bar's items in order, separators as "|".
QStringList ToolBarLayout(QToolBar* bar) {
    // widgetForAction gives the widget the bar made for an action, and that widget's object name
    // stands for the action here.
    QStringList out;
    for (QAction* action : bar->actions())
        out.append(action->isSeparator() ? QStringLiteral("|") : bar->widgetForAction(action)->objectName());
    return out;
}

// Both the order within a bar and the separators between groups are part of the expected layout.
TEST_F(MainWindowFrame, ToolBarsHoldTheirButtonsInGroups) {
    EXPECT_EQ(ToolBarLayout(Part<QToolBar>("singleSendToolBar")),
              (QStringList{"fetchSiteTitleButton", "|", "singleDrawCountSpin", "drawServersButton", "|",
                           "sendSingleButton", "stopSendingButton", "abortSendingButton", "|",
                           "tickAllButton", "untickAllButton", "|", "singleSendAboutButton"}));
    EXPECT_EQ(ToolBarLayout(Part<QToolBar>("listSendToolBar")), (QStringList{"addCategoryButton",
                                                                             "deleteCategoryButton",
                                                                             "|",
                                                                             "importSitesButton",
                                                                             "exportSitesButton",
                                                                             "addSiteButton",
                                                                             "deleteSiteButton",
                                                                             "|",
                                                                             "checkSelectedSiteButton",
                                                                             "checkAllSitesButton",
                                                                             "abortCheckButton",
                                                                             "|",
                                                                             "sendSelectedSiteButton",
                                                                             "pingChangedSitesButton",
                                                                             "listStopSendingButton",
                                                                             "listAbortSendingButton",
                                                                             "|",
                                                                             "listDrawCountSpin",
                                                                             "|",
                                                                             "changedOnlyButton",
                                                                             "autoCheckMinutesSpin",
                                                                             "nextAutoCheckLabel",
                                                                             "autoPingChangedButton",
                                                                             "|",
                                                                             "listSendAboutButton"}));
    EXPECT_EQ(ToolBarLayout(Part<QToolBar>("sendLogToolBar")),
              (QStringList{"logStopSendingButton", "logAbortSendingButton", "|", "clearFailureLogButton"}));
}

// Each tool button of the three bars must have an entry here, and the count of buttons must equal
// the 27 entries.
TEST_F(MainWindowFrame, EveryButtonShowsItsHintAndAnIcon) {
    const std::map<QString, QString> hints{
        {"fetchSiteTitleButton", "URLからサイト名を取得する"},
        {"drawServersButton", "選択Pingをランダム抽出"},
        {"sendSingleButton", "単発Ping送信開始"},
        {"stopSendingButton", "現在送信中のPing送信を中止"},
        {"abortSendingButton", "Ping送信を中断"},
        {"tickAllButton", "すべてのPing送信先にチェックを入れる"},
        {"untickAllButton", "すべてのPing送信先のチェックを外す"},
        {"singleSendAboutButton", "Tavimora 1号について"},
        {"addCategoryButton", "カテゴリを追加"},
        {"deleteCategoryButton", "選択したカテゴリを削除"},
        {"importSitesButton", "サイトリストをインポート"},
        {"exportSitesButton", "サイトリストをエクスポート"},
        {"addSiteButton", "サイトURLを登録"},
        {"deleteSiteButton", "選択したサイトを削除"},
        {"checkSelectedSiteButton", "選択しているサイトの更新状況をチェックする"},
        {"checkAllSitesButton", "すべてのサイトの更新状況をチェックする"},
        {"abortCheckButton", "RSSチェックを中断する"},
        {"sendSelectedSiteButton", "選択したサイトでPing送信を開始"},
        {"pingChangedSitesButton", "更新されたサイトにPing送信"},
        {"changedOnlyButton", "更新されたサイトのみ表示"},
        {"autoPingChangedButton", "自動チェックの後、更新されたサイトに自動でPing送信"},
        {"listStopSendingButton", "現在送信中のPing送信を中止"},
        {"listAbortSendingButton", "Ping送信を中断"},
        {"listSendAboutButton", "Tavimora 1号について"},
        {"logStopSendingButton", "現在送信中のPing送信を中止"},
        {"logAbortSendingButton", "Ping送信を中断"},
        {"clearFailureLogButton", "Ping送信失敗ログをクリアする"},
    };
    int buttons = 0;
    for (QToolBar* bar : {Part<QToolBar>("singleSendToolBar"), Part<QToolBar>("listSendToolBar"),
                          Part<QToolBar>("sendLogToolBar")}) {
        for (QAction* action : bar->actions()) {
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            // Spin boxes and labels in the bars are not tool buttons and are skipped.
            if (!button) continue;
            ++buttons;
            SCOPED_TRACE(button->objectName().toStdString());
            // The ASSERT stops this test at the first button without an entry, before hints.at
            // could throw.
            ASSERT_TRUE(hints.count(button->objectName()));
            // The hint is the button's name; its tooltip may add the button's keys.
            const QString& hint = hints.at(button->objectName());
            EXPECT_EQ(button->accessibleName(), hint);
            // A tooltip that is the hint followed by " (" and the keys passes; any other text
            // fails.
            EXPECT_TRUE(button->toolTip() == hint || button->toolTip().startsWith(hint + " ("))
                << button->toolTip().toStdString();
            EXPECT_FALSE(button->icon().isNull());
            // An icon that exists but gives no 16 by 16 pixmap fails the second check.
            EXPECT_FALSE(button->icon().pixmap(16, 16).isNull());
        }
    }
    EXPECT_EQ(buttons, static_cast<int>(hints.size()));
}

// Every control a user can reach says what it does when pointed at, with its keys where it
// has some: the buttons, spin boxes, fields, lists, editors and tabs of the window and of
// the registration dialog.
// A part of another control: the field of a spin box, the list a combo box drops down, the
// scroll buttons of a tab bar, a list's headers and corner button, a tool bar's own button.
bool PartOfAnotherControl(const QWidget* widget) {
    // Qt names its internal child widgets with a qt_ prefix. The ancestor walk goes all the way
    // up, so a widget anywhere inside a spin box, combo box, tab bar or item view counts as a
    // part, and only the outer control is checked.
    if (widget->objectName().startsWith(QStringLiteral("qt_"))) return true;
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(up) || qobject_cast<const QComboBox*>(up) ||
            qobject_cast<const QTabBar*>(up) || qobject_cast<const QAbstractItemView*>(up))
            return true;
    return false;
}

TEST_F(MainWindowFrame, EveryControlExplainsItself) {
    QStringList seen;
    // The registration dialog is checked even though it is never shown, because findChildren walks
    // the object tree without regard to visibility.
    for (QWidget* window : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->Registration())}) {
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (PartOfAnotherControl(control)) continue;
            const bool is_control =
                qobject_cast<QAbstractButton*>(control) || qobject_cast<QAbstractSpinBox*>(control) ||
                qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                qobject_cast<QAbstractItemView*>(control) || qobject_cast<QPlainTextEdit*>(control);
            // Only buttons, spin boxes, line edits, combo boxes, item views and plain text editors
            // count as controls; labels and containers are skipped.
            if (!is_control) continue;
            seen.append(control->objectName());
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_FALSE(control->objectName().isEmpty());
            EXPECT_FALSE(control->toolTip().isEmpty());
            if (auto* button = qobject_cast<QAbstractButton*>(control);
                button && !button->shortcut().isEmpty()) {
                // A button's own shortcut must appear in its tooltip, in the text that
                // QKeySequence::toString gives.
                EXPECT_TRUE(button->toolTip().contains(button->shortcut().toString()))
                    << button->toolTip().toStdString();
            }
            // Keys bound to the control itself (the site list's) are named in its tooltip.
            for (const QAction* key : control->actions()) {
                // A tool button's own action speaks through its tooltip, keys and all.
                const auto* tool_button = qobject_cast<QToolButton*>(control);
                if (key->shortcut().isEmpty() || (tool_button && tool_button->defaultAction() == key))
                    continue;
                EXPECT_TRUE(control->toolTip().contains(key->shortcut().toString()))
                    << key->shortcut().toString().toStdString() << " in " << control->toolTip().toStdString();
            }
        }
        // Each page of every tab widget needs its own tab tooltip as well.
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i)
                EXPECT_FALSE(tabs->tabToolTip(i).isEmpty()) << tabs->objectName().toStdString() << " " << i;
    }
    // These names must have been reached, so the filters above cannot skip them without failing.
    for (const char* name : {"singleDrawCountSpin", "listDrawCountSpin", "siteUrlEdit", "commonServersList",
                             "categoryTree", "siteList", "personalServersEditor", "pingQueueList",
                             "registrationUrlEdit", "skipHeadCheckBox", "registerSiteButton"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name;
}

// The stop and abort buttons on all three bars share one action each, so enabling or triggering
// that action affects every copy.
TEST_F(MainWindowFrame, ButtonsRunTheirActions) {
    const std::vector<std::pair<const char*, QAction*>> bound{
        {"sendSingleButton", Part<QAction>("sendSingleAction")},
        {"stopSendingButton", Part<QAction>("stopSendingAction")},
        {"abortSendingButton", Part<QAction>("abortSendingAction")},
        {"checkAllSitesButton", Part<QAction>("checkAllSitesAction")},
        {"abortCheckButton", Part<QAction>("abortCheckAction")},
        {"sendSelectedSiteButton", Part<QAction>("sendSelectedSiteAction")},
        {"pingChangedSitesButton", Part<QAction>("pingChangedSitesAction")},
        {"listStopSendingButton", Part<QAction>("stopSendingAction")},
        {"listAbortSendingButton", Part<QAction>("abortSendingAction")},
        {"logStopSendingButton", Part<QAction>("stopSendingAction")},
        {"logAbortSendingButton", Part<QAction>("abortSendingAction")},
    };
    // defaultAction is the QAction a tool button runs and takes its enabled state and tooltip
    // from.
    for (const auto& [name, action] : bound)
        EXPECT_EQ(Part<QToolButton>(name)->defaultAction(), action) << name;
    EXPECT_EQ(Part<QAction>("abortCheckAction")->objectName(), QStringLiteral("abortCheckAction"));
}

// A widget on a hidden page is never visible, so the check is repeated once the list page is
// current and its add-site button has become visible.
TEST_F(MainWindowFrame, ImportAndExportButtonsExistButAreHidden) {
    EXPECT_FALSE(Part<QToolButton>("importSitesButton")->isVisible());
    EXPECT_FALSE(Part<QToolButton>("exportSitesButton")->isVisible());
    Part<QTabWidget>("pageTabs")->setCurrentWidget(Part<QWidget>("listSendPage"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Part<QToolButton>("addSiteButton")->isVisible(); }));
    EXPECT_FALSE(Part<QToolButton>("importSitesButton")->isVisible());
    EXPECT_FALSE(Part<QToolButton>("exportSitesButton")->isVisible());
}

// Stop and abort follow sending alone. Checking turns the RSS check and every send command off and
// abort-check on, so with both flags set, stop, abort and abort-check are on and the rest are off.
// The last case repeats the first, to show that leaving both runs turns everything back.
TEST_F(MainWindowFrame, CommandsFollowTheRunningFlags) {
    struct Case {
        bool sending, checking;
        bool stop, abort, rss_check, rss_abort, single_send, selected_send;
    };
    const Case cases[] = {
        {false, false, false, false, true, false, true, true},
        {true, false, true, true, true, false, true, true},
        {false, true, false, false, false, true, false, false},
        {true, true, true, true, false, true, false, false},
        {false, false, false, false, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sending " << c.sending << ", checking " << c.checking);
        // Set as a worker would: the window notices on its own.
        form->State().sending = c.sending;
        form->State().checking = c.checking;
        const std::vector<std::pair<QAction*, bool>> expected{
            {Part<QAction>("stopSendingAction"), c.stop},
            {Part<QAction>("abortSendingAction"), c.abort},
            {Part<QAction>("checkAllSitesAction"), c.rss_check},
            {Part<QAction>("abortCheckAction"), c.rss_abort},
            {Part<QAction>("sendSingleAction"), c.single_send},
            {Part<QAction>("sendSelectedSiteAction"), c.selected_send},
            {Part<QAction>("pingChangedSitesAction"), c.selected_send},
        };
        // qWaitFor processes events until every action matches or it gives up. The checks after it
        // then name each action that did not match.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (const auto& [action, enabled] : expected)
                if (action->isEnabled() != enabled) return false;
            return true;
        }));
        for (const auto& [action, enabled] : expected)
            EXPECT_EQ(action->isEnabled(), enabled) << action->objectName().toStdString();
        // The tool buttons follow the enabled state of their actions.
        EXPECT_EQ(Part<QToolButton>("stopSendingButton")->isEnabled(), c.stop);
        EXPECT_EQ(Part<QToolButton>("logAbortSendingButton")->isEnabled(), c.abort);
    }
}

// UpdateActions applies the flag at once, without waiting for the window to notice. A click on the
// disabled button triggers nothing; once the button is enabled, one click triggers once.
TEST_F(MainWindowFrame, DisabledStopDoesNotRun) {
    form->State().sending = false;
    form->UpdateActions();
    int runs = 0;
    QObject::connect(Part<QAction>("stopSendingAction"), &QAction::triggered, [&] { ++runs; });
    QTest::mouseClick(Part<QToolButton>("stopSendingButton"), Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    form->State().sending = true;
    form->UpdateActions();
    QTest::mouseClick(Part<QToolButton>("stopSendingButton"), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(MainWindowFrame, SiteEditsStayTenPixelsShortOfThePanelEdge) {
    // Widths above and below the starting one test the layout both growing and shrinking.
    for (int width : {621, 900, 480, 1200}) {
        SCOPED_TRACE(width);
        form->resize(width, 418);
        auto gap_ok = [&](QLineEdit* edit) {
            return edit->geometry().right() + 1 == Part<QWidget>("siteFieldsPanel")->width() - 10;
        };
        // QRect::right() is left + width - 1, hence the + 1: in a 600-pixel panel each edit's last
        // column is 589, leaving columns 590 to 599 free. The wait also needs the panel to be as
        // wide as its page, so the layout has settled after the resize.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return Part<QWidget>("siteFieldsPanel")->width() == Part<QWidget>("singleSendPage")->width() &&
                   gap_ok(Part<QLineEdit>("siteUrlEdit")) && gap_ok(Part<QLineEdit>("siteTitleEdit"));
        }));
        EXPECT_EQ(Part<QLineEdit>("siteUrlEdit")->geometry().right() + 1,
                  Part<QWidget>("siteFieldsPanel")->width() - 10);
        // The title edit lines up with the URL edit in both left edge and width.
        EXPECT_EQ(Part<QLineEdit>("siteTitleEdit")->geometry().left(),
                  Part<QLineEdit>("siteUrlEdit")->geometry().left());
        EXPECT_EQ(Part<QLineEdit>("siteTitleEdit")->width(), Part<QLineEdit>("siteUrlEdit")->width());
    }
}

// The common list keeps 172 pixels while the window grows, so the extra height goes to the
// selected list. The category tree is measured only once the list page is shown.
TEST_F(MainWindowFrame, DesignedSizesOfListsAndTree) {
    EXPECT_EQ(Part<QListWidget>("commonServersList")->height(), 172);
    form->resize(800, 600);
    // Waiting for the selected list to grow shows the resize has been laid out before the common
    // list is measured again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Part<QListWidget>("selectedServersList")->height() > 172; }));
    EXPECT_EQ(Part<QListWidget>("commonServersList")->height(), 172);

    Part<QTabWidget>("pageTabs")->setCurrentWidget(Part<QWidget>("listSendPage"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Part<CategoryTreeView>("categoryTree")->isVisible(); }));
    EXPECT_EQ(Part<CategoryTreeView>("categoryTree")->width(), 141);
}

// Both draw counts start at 0 and accept values from 0 to 100.
TEST_F(MainWindowFrame, SpinEditsCountFromZeroToHundred) {
    for (QSpinBox* spin : {Part<QSpinBox>("singleDrawCountSpin"), Part<QSpinBox>("listDrawCountSpin")}) {
        EXPECT_EQ(spin->minimum(), 0);
        EXPECT_EQ(spin->maximum(), 100);
        EXPECT_EQ(spin->value(), 0);
    }
}

// Items start in a mix of ticked and unticked in both lists. Tick all sets every item in both
// lists, and untick all clears every item in both.
TEST_F(MainWindowFrame, TickAllAndUntickAllCoverBothCheckLists) {
    AddCheckListItem(Part<QListWidget>("commonServersList"), "http://a.example/rpc", true);
    AddCheckListItem(Part<QListWidget>("commonServersList"), "http://b.example/rpc", false);
    AddCheckListItem(Part<QListWidget>("selectedServersList"), "http://c.example/rpc", false);
    AddCheckListItem(Part<QListWidget>("selectedServersList"), "http://d.example/rpc", true);

    // mouseClick sends a real click, so the button must be enabled and wired to its handler.
    QTest::mouseClick(Part<QToolButton>("tickAllButton"), Qt::LeftButton);
    EXPECT_EQ(TickedItems(Part<QListWidget>("commonServersList")),
              (QStringList{"http://a.example/rpc", "http://b.example/rpc"}));
    EXPECT_EQ(TickedItems(Part<QListWidget>("selectedServersList")),
              (QStringList{"http://c.example/rpc", "http://d.example/rpc"}));

    QTest::mouseClick(Part<QToolButton>("untickAllButton"), Qt::LeftButton);
    EXPECT_TRUE(TickedItems(Part<QListWidget>("commonServersList")).isEmpty());
    EXPECT_TRUE(TickedItems(Part<QListWidget>("selectedServersList")).isEmpty());
}

TEST_F(MainWindowFrame, BothAboutButtonsShowTheSameTwoLineBox) {
    std::vector<std::pair<QString, QString>> shown;
    // The injected shower records each call instead of showing a box, and checks that the box's
    // parent is the window.
    form->SetAboutBoxShower([&](QWidget* parent, const QString& title, const QString& text) {
        EXPECT_EQ(parent, form.get());
        shown.emplace_back(title, text);
    });
    QTest::mouseClick(Part<QToolButton>("singleSendAboutButton"), Qt::LeftButton);
    Part<QTabWidget>("pageTabs")->setCurrentWidget(Part<QWidget>("listSendPage"));
    // The list page's button can be clicked only once its page is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Part<QToolButton>("listSendAboutButton")->isVisible(); }));
    QTest::mouseClick(Part<QToolButton>("listSendAboutButton"), Qt::LeftButton);

    ASSERT_EQ(shown.size(), 2u);
    // Both buttons give the same title and text, and the text is exactly two lines split at '\n'.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0].first, QStringLiteral("Tavimora 1号について"));
    const QStringList lines = shown[0].second.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Tavimora 1号")));
}

// All five editors share font, wrapping, scroll bar policy and selection colours; only the common
// and selected server editors are editable.
TEST_F(MainWindowFrame, EditorsShareTheirSettings) {
    struct Case {
        const char* name;
        bool read_only;
    };
    const Case cases[] = {
        {"commonServersEditor", false}, {"selectedServersEditor", false}, {"personalServersEditor", true},
        {"sendLogEditor", true},        {"failureLogEditor", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* editor = Part<EditorWidget>(c.name);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->isReadOnly(), c.read_only);
        EXPECT_EQ(editor->font().family(), QStringLiteral("Noto Sans Mono CJK JP"));
        EXPECT_EQ(editor->font().pixelSize(), 13);
        EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(editor->palette().color(QPalette::Highlight), QColor(0, 0, 128));
        EXPECT_EQ(editor->palette().color(QPalette::HighlightedText), QColor(Qt::white));
    }
}

TEST_F(MainWindowFrame, WindowFontIsTheCjkSansAtElevenPixels) {
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Noto Sans CJK JP"));
    EXPECT_EQ(QApplication::font().pixelSize(), 11);
    // A line edit shows the same 11-pixel size as the application font.
    EXPECT_EQ(Part<QLineEdit>("siteUrlEdit")->font().pixelSize(), 11);
}

// The text reads back exactly as set, trailing space included, and an empty QString clears it.
TEST_F(MainWindowFrame, StatusBarShowsOneText) {
    form->SetStatusText(QStringLiteral("[2024/01/02 03:04:05]:SendPing... http://p.example/(3) "));
    EXPECT_EQ(form->StatusText(), QStringLiteral("[2024/01/02 03:04:05]:SendPing... http://p.example/(3) "));
    form->SetStatusText(QString());
    EXPECT_TRUE(form->StatusText().isEmpty());
}

}  // namespace
}  // namespace zq
