#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QSplitter>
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

namespace zq {
namespace {

class MainWindowFrame : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<MainWindow>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override { form.reset(); }

    template <typename T>
    T* Child(const char* name) {
        T* child = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    std::unique_ptr<MainWindow> form;
};

QStringList TabCaptions(const QTabWidget* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) out.append(tabs->tabText(i));
    return out;
}

TEST_F(MainWindowFrame, StartsWithItsCaptionAndFourPagesInOrder) {
    EXPECT_EQ(form->objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ping送信ツール - Tavimora 1号"));
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Ping送信ツール Tavimora １号"));

    EXPECT_EQ(TabCaptions(form->pcMain),
              (QStringList{"単発送信モード", "リスト送信モード", "共通Ping送信先リスト", "送信ログ"}));
    EXPECT_EQ(form->pcMain->widget(0), Child<QWidget>("tsSinglePingSendTab"));
    EXPECT_EQ(form->pcMain->widget(1), Child<QWidget>("TabSheet1"));
    EXPECT_EQ(form->pcMain->widget(2), Child<QWidget>("TabSheet4"));
    EXPECT_EQ(form->pcMain->widget(3), Child<QWidget>("tsPingLogs"));
    EXPECT_EQ(form->pcMain->currentIndex(), 0);

    EXPECT_EQ(TabCaptions(form->pcSiteTabs), (QStringList{"サイトリスト", "個別Ping送信先"}));
    EXPECT_EQ(TabCaptions(form->pcPingLists), (QStringList{"共通Ping送信先", "選択Ping送信先"}));
    EXPECT_EQ(TabCaptions(form->pcLogs), (QStringList{"Ping送信ログ", "Ping送信失敗ログ", "Ping送信キュー"}));
    EXPECT_EQ(form->pcLogs->widget(1), Child<QWidget>("tsPingFaultLogs"));
    EXPECT_EQ(form->pcLogs->widget(1)->findChild<EditorWidget*>(), Child<EditorWidget>("edPingFaultLog"));
    EXPECT_EQ(form->lbEditURL->text(), QStringLiteral("未選択"));
}

// Each tool bar's items in order, separators as "|".
QStringList ToolBarLayout(QToolBar* bar) {
    QStringList out;
    for (QAction* action : bar->actions())
        out.append(action->isSeparator() ? QStringLiteral("|") : bar->widgetForAction(action)->objectName());
    return out;
}

TEST_F(MainWindowFrame, ToolBarsHoldTheirButtonsInGroups) {
    EXPECT_EQ(ToolBarLayout(form->SingleSendToolBar),
              (QStringList{"tbCheckSiteName", "|", "seSelectedPingCount", "tbPingSelector", "|",
                           "tbSendPings", "tbStopSendingPing", "tbAbortSendingPings", "|", "tbAllChecked",
                           "tbAllCleared", "|", "tbSingleAbout"}));
    EXPECT_EQ(ToolBarLayout(form->ListSendToolBar),
              (QStringList{"tbAddCategory", "tbDeleteCategory", "|", "ToolButton18", "ToolButton19",
                           "tbAddSite", "tbDeleteSite", "|", "ToolButton11", "ToolButton22", "ToolButton23",
                           "|", "tbSelectedSendPings", "tbListStopSendingPing", "tbListAbortSendingPings",
                           "|", "seAutoPingSelCount", "|", "tbAbout"}));
    EXPECT_EQ(ToolBarLayout(form->SendLogToolBar),
              (QStringList{"tbLogStopSendingPing", "tbLogAbortSendingPings", "|", "ToolButton25"}));
}

TEST_F(MainWindowFrame, EveryButtonShowsItsHintAndAnIcon) {
    const std::map<QString, QString> hints{
        {"tbCheckSiteName", "URLからサイト名を取得する"},
        {"tbPingSelector", "選択Pingをランダム抽出"},
        {"tbSendPings", "単発Ping送信開始"},
        {"tbStopSendingPing", "現在送信中のPing送信を中止"},
        {"tbAbortSendingPings", "Ping送信を中断"},
        {"tbAllChecked", "すべてのPing送信先にチェックを入れる"},
        {"tbAllCleared", "すべてのPing送信先のチェックを外す"},
        {"tbSingleAbout", "Tavimora 1号について"},
        {"tbAddCategory", "カテゴリを追加"},
        {"tbDeleteCategory", "選択したカテゴリを削除"},
        {"ToolButton18", "サイトリストをインポート"},
        {"ToolButton19", "サイトリストをエクスポート"},
        {"tbAddSite", "サイトURLを登録"},
        {"tbDeleteSite", "選択したサイトを削除"},
        {"ToolButton11", "選択しているサイトの更新状況をチェックする"},
        {"ToolButton22", "すべてのサイトの更新状況をチェックする"},
        {"ToolButton23", "RSSチェックを中断する"},
        {"tbSelectedSendPings", "選択したサイトでPing送信を開始"},
        {"tbListStopSendingPing", "現在送信中のPing送信を中止"},
        {"tbListAbortSendingPings", "Ping送信を中断"},
        {"tbAbout", "Tavimora 1号について"},
        {"tbLogStopSendingPing", "現在送信中のPing送信を中止"},
        {"tbLogAbortSendingPings", "Ping送信を中断"},
        {"ToolButton25", "Ping送信失敗ログをクリアする"},
    };
    int buttons = 0;
    for (QToolBar* bar : {form->SingleSendToolBar, form->ListSendToolBar, form->SendLogToolBar}) {
        for (QAction* action : bar->actions()) {
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            if (!button) continue;
            ++buttons;
            SCOPED_TRACE(button->objectName().toStdString());
            ASSERT_TRUE(hints.count(button->objectName()));
            EXPECT_EQ(button->toolTip(), hints.at(button->objectName()));
            EXPECT_FALSE(button->icon().isNull());
            EXPECT_FALSE(button->icon().pixmap(16, 16).isNull());
        }
    }
    EXPECT_EQ(buttons, static_cast<int>(hints.size()));
}

TEST_F(MainWindowFrame, ButtonsRunTheirActions) {
    const std::vector<std::pair<const char*, QAction*>> bound{
        {"tbSendPings", form->acSingleSendPings},
        {"tbStopSendingPing", form->acStopSendingPing},
        {"tbAbortSendingPings", form->acAbortSendingPings},
        {"ToolButton22", form->acRSSChecking},
        {"ToolButton23", form->acAbortRss},
        {"tbSelectedSendPings", form->acSelectedSendPings},
        {"tbListStopSendingPing", form->acStopSendingPing},
        {"tbListAbortSendingPings", form->acAbortSendingPings},
        {"tbLogStopSendingPing", form->acStopSendingPing},
        {"tbLogAbortSendingPings", form->acAbortSendingPings},
    };
    for (const auto& [name, action] : bound)
        EXPECT_EQ(Child<QToolButton>(name)->defaultAction(), action) << name;
    EXPECT_EQ(form->acAbortRss->objectName(), QStringLiteral("acAbortRss"));
}

TEST_F(MainWindowFrame, ImportAndExportButtonsExistButAreHidden) {
    EXPECT_FALSE(form->ToolButton18->isVisible());
    EXPECT_FALSE(form->ToolButton19->isVisible());
    form->pcMain->setCurrentWidget(form->TabSheet1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->tbAddSite->isVisible(); }));
    EXPECT_FALSE(form->ToolButton18->isVisible());
    EXPECT_FALSE(form->ToolButton19->isVisible());
}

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
        form->FSending = c.sending;
        form->FChecking = c.checking;
        const std::vector<std::pair<QAction*, bool>> expected{
            {form->acStopSendingPing, c.stop},        {form->acAbortSendingPings, c.abort},
            {form->acRSSChecking, c.rss_check},       {form->acAbortRss, c.rss_abort},
            {form->acSingleSendPings, c.single_send}, {form->acSelectedSendPings, c.selected_send},
        };
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (const auto& [action, enabled] : expected)
                if (action->isEnabled() != enabled) return false;
            return true;
        }));
        for (const auto& [action, enabled] : expected)
            EXPECT_EQ(action->isEnabled(), enabled) << action->objectName().toStdString();
        EXPECT_EQ(form->tbStopSendingPing->isEnabled(), c.stop);
        EXPECT_EQ(form->tbLogAbortSendingPings->isEnabled(), c.abort);
    }
}

TEST_F(MainWindowFrame, DisabledStopDoesNotRun) {
    form->FSending = false;
    form->UpdateActions();
    int runs = 0;
    QObject::connect(form->acStopSendingPing, &QAction::triggered, [&] { ++runs; });
    QTest::mouseClick(form->tbStopSendingPing, Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    form->FSending = true;
    form->UpdateActions();
    QTest::mouseClick(form->tbStopSendingPing, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(MainWindowFrame, SiteEditsStayTenPixelsShortOfThePanelEdge) {
    for (int width : {621, 900, 480, 1200}) {
        SCOPED_TRACE(width);
        form->resize(width, 418);
        auto gap_ok = [&](QLineEdit* edit) {
            return edit->geometry().right() + 1 == form->Panel1->width() - 10;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return form->Panel1->width() == form->tsSinglePingSendTab->width() && gap_ok(form->edSiteURL) &&
                   gap_ok(form->edSiteTitle);
        }));
        EXPECT_EQ(form->edSiteURL->geometry().right() + 1, form->Panel1->width() - 10);
        EXPECT_EQ(form->edSiteTitle->geometry().left(), form->edSiteURL->geometry().left());
        EXPECT_EQ(form->edSiteTitle->width(), form->edSiteURL->width());
    }
}

TEST_F(MainWindowFrame, DesignedSizesOfListsAndTree) {
    EXPECT_EQ(form->clbPingList->height(), 172);
    form->resize(800, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->clbSinglePingList->height() > 172; }));
    EXPECT_EQ(form->clbPingList->height(), 172);

    form->pcMain->setCurrentWidget(form->TabSheet1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ftBlogCategories->isVisible(); }));
    EXPECT_EQ(form->ftBlogCategories->width(), 141);
}

TEST_F(MainWindowFrame, SpinEditsCountFromZeroToHundred) {
    for (QSpinBox* spin : {form->seSelectedPingCount, form->seAutoPingSelCount}) {
        EXPECT_EQ(spin->minimum(), 0);
        EXPECT_EQ(spin->maximum(), 100);
        EXPECT_EQ(spin->value(), 0);
    }
}

TEST_F(MainWindowFrame, TickAllAndUntickAllCoverBothCheckLists) {
    AddCheckListItem(form->clbPingList, "http://a.example/rpc", true);
    AddCheckListItem(form->clbPingList, "http://b.example/rpc", false);
    AddCheckListItem(form->clbSinglePingList, "http://c.example/rpc", false);
    AddCheckListItem(form->clbSinglePingList, "http://d.example/rpc", true);

    QTest::mouseClick(form->tbAllChecked, Qt::LeftButton);
    EXPECT_EQ(TickedItems(form->clbPingList), (QStringList{"http://a.example/rpc", "http://b.example/rpc"}));
    EXPECT_EQ(TickedItems(form->clbSinglePingList),
              (QStringList{"http://c.example/rpc", "http://d.example/rpc"}));

    QTest::mouseClick(form->tbAllCleared, Qt::LeftButton);
    EXPECT_TRUE(TickedItems(form->clbPingList).isEmpty());
    EXPECT_TRUE(TickedItems(form->clbSinglePingList).isEmpty());
}

TEST_F(MainWindowFrame, BothAboutButtonsShowTheSameTwoLineBox) {
    std::vector<std::pair<QString, QString>> shown;
    form->SetAboutBoxShower([&](QWidget* parent, const QString& title, const QString& text) {
        EXPECT_EQ(parent, form.get());
        shown.emplace_back(title, text);
    });
    QTest::mouseClick(form->tbSingleAbout, Qt::LeftButton);
    form->pcMain->setCurrentWidget(form->TabSheet1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->tbAbout->isVisible(); }));
    QTest::mouseClick(form->tbAbout, Qt::LeftButton);

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0].first, QStringLiteral("Tavimora 1号について"));
    const QStringList lines = shown[0].second.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Tavimora 1号")));
}

TEST_F(MainWindowFrame, EditorsShareTheirSettings) {
    struct Case {
        const char* name;
        bool read_only;
    };
    const Case cases[] = {
        {"edCommonPings", false}, {"edSelectedPings", false}, {"edPersonalPingList", true},
        {"edPingLogs", true},     {"edPingFaultLog", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* editor = Child<EditorWidget>(c.name);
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
    EXPECT_EQ(form->edSiteURL->font().pixelSize(), 11);
}

TEST_F(MainWindowFrame, StatusBarShowsOneText) {
    form->SetStatusText(QStringLiteral("[2024/01/02 03:04:05]:SendPing... http://p.example/(3) "));
    EXPECT_EQ(form->StatusText(), QStringLiteral("[2024/01/02 03:04:05]:SendPing... http://p.example/(3) "));
    form->SetStatusText(QString());
    EXPECT_TRUE(form->StatusText().isEmpty());
}

}  // namespace
}  // namespace zq
