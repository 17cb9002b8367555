// Builds the pages of the main window and their tool bars.
#include "app/main_window.h"

#include "app/category_tree_view.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/editor_widget.h"
#include "app/list_rows.h"
#include "app/list_view.h"
#include "platform/code_page.h"

namespace zq {
namespace {

// The page is created without a parent; it gets one once it is added to a layout, a splitter or a
// tab widget. The object name is read as Latin-1, so names passed here must be plain ASCII.
QWidget* NewPage(const char* name) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

// Passing the page to the constructor installs the layout on it. With no margins and no spacing,
// the children sit flush against the page's edges and against each other.
QVBoxLayout* StackLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// In document mode the tabs are drawn without the frame around the pages, which suits tab widgets
// nested inside another page.
QTabWidget* NewPageControl(const char* name) {
    auto* pages = new QTabWidget;
    pages->setObjectName(QString::fromLatin1(name));
    pages->setDocumentMode(true);
    return pages;
}

// A page of an inner page control that holds one widget filling it.
QWidget* WrapPage(const char* name, QWidget* content) {
    QWidget* page = NewPage(name);
    StackLayout(page)->addWidget(content);
    return page;
}

// Editors get their names here; their read-only state and highlighting are set later, in
// SetUpEditors.
EditorWidget* NewEditor(const char* name) {
    auto* editor = new EditorWidget;
    editor->setObjectName(QString::fromLatin1(name));
    return editor;
}

// Only one row can be selected at a time.
QListWidget* NewCheckList(const char* name) {
    auto* list = new QListWidget;
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// Only the view is created here; its columns and rows come from SetUpListViews.
QTableView* NewListView(const char* name) {
    auto* view = new QTableView;
    view->setObjectName(QString::fromLatin1(name));
    return view;
}

// Bold text in the given colour. The reserved-word format in SetUpEditors adds a background on top
// of this.
QTextCharFormat BoldFormat(const QColor& foreground) {
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(foreground);
    return format;
}

// A widget on a tool bar is shown and hidden through the tool bar's action for it.
void HideOnToolBar(QToolBar* bar, QWidget* widget) {
    // addWidget wraps the widget in an action, and it is that action's visibility which decides
    // whether the widget shows, so calling hide on the widget itself would not hold. Every action
    // that wraps the widget is hidden.
    for (QAction* action : bar->actions())
        if (bar->widgetForAction(action) == widget) action->setVisible(false);
}

// Olive is used for square-bracket pairs in both logs. Red is used for angle brackets in the
// failure log and as the background of the reserved word.
const QColor kOlive(128, 128, 0);
const QColor kRed(255, 0, 0);

}  // namespace

// Tool bars are fixed in place and show only 16 px icons; hints go into tooltips.
QToolBar* MainWindow::NewToolBar(const char* name, QWidget* parent) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setMovable(false);
    return bar;
}

// The icon is looked up through the window's style. Adding the button with addWidget is what gives
// it the action that HideOnToolBar looks for.
QToolButton* MainWindow::AddButton(QToolBar* bar, const char* name, AppIcon icon, const QString& hint) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(LoadAppIcon(icon, style()));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// The button takes its icon, tooltip and enabled state from the action, and a click triggers the
// action. That is why the same stop and abort actions can sit on three pages and switch together.
QToolButton* MainWindow::AddActionButton(QToolBar* bar, const char* name, QAction* action) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// The range is 0 to 100, starting at 0.
QSpinBox* MainWindow::AddSpinEdit(QToolBar* bar, const char* name) {
    auto* spin = new QSpinBox(bar);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(0, 100);
    spin->setValue(0);
    bar->addWidget(spin);
    return spin;
}

// Fills the members named here in layout order: tool bar, URL and title panel, then the splitter
// with the two lists.
QWidget* MainWindow::BuildSingleSendPage() {
    tsSinglePingSendTab = NewPage("tsSinglePingSendTab");
    QVBoxLayout* layout = StackLayout(tsSinglePingSendTab);

    QToolBar* bar = SingleSendToolBar = NewToolBar("SingleSendToolBar", tsSinglePingSendTab);
    tbCheckSiteName =
        AddButton(bar, "tbCheckSiteName", AppIcon::FindTitle, QStringLiteral("URLからサイト名を取得する"));
    bar->addSeparator();
    seSelectedPingCount = AddSpinEdit(bar, "seSelectedPingCount");
    tbPingSelector =
        AddButton(bar, "tbPingSelector", AppIcon::Shuffle, QStringLiteral("選択Pingをランダム抽出"));
    bar->addSeparator();
    tbSendPings = AddActionButton(bar, "tbSendPings", acSingleSendPings);
    tbStopSendingPing = AddActionButton(bar, "tbStopSendingPing", acStopSendingPing);
    tbAbortSendingPings = AddActionButton(bar, "tbAbortSendingPings", acAbortSendingPings);
    bar->addSeparator();
    tbAllChecked = AddButton(bar, "tbAllChecked", AppIcon::TickAll,
                             QStringLiteral("すべてのPing送信先にチェックを入れる"));
    // Both check buttons go to tbAllCheckedClick with the button that was clicked. The tag, 0 here
    // and 1 on tbAllCleared, is the value that sets the two apart.
    tbAllChecked->setProperty("tag", 0);
    tbAllCleared = AddButton(bar, "tbAllCleared", AppIcon::UntickAll,
                             QStringLiteral("すべてのPing送信先のチェックを外す"));
    tbAllCleared->setProperty("tag", 1);
    bar->addSeparator();
    tbSingleAbout = AddButton(bar, "tbSingleAbout", AppIcon::About, QStringLiteral("Tavimora 1号について"));
    layout->addWidget(bar);

    // Only the plain buttons need connections here; the action buttons are already wired through
    // their actions.
    connect(tbCheckSiteName, &QToolButton::clicked, this, &MainWindow::tbCheckSiteNameClick);
    connect(tbPingSelector, &QToolButton::clicked, this, &MainWindow::tbPingSelectorClick);
    connect(tbAllChecked, &QToolButton::clicked, this, [this] { tbAllCheckedClick(tbAllChecked); });
    connect(tbAllCleared, &QToolButton::clicked, this, [this] { tbAllCheckedClick(tbAllCleared); });
    connect(tbSingleAbout, &QToolButton::clicked, this, &MainWindow::tbAboutClick);

    // The grid's right margin keeps both edits 10 px short of the panel's right edge at
    // every window width.
    Panel1 = NewPage("Panel1");
    auto* grid = new QGridLayout(Panel1);
    grid->setContentsMargins(8, 6, 10, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    edSiteURL = new QLineEdit(Panel1);
    edSiteURL->setObjectName(QStringLiteral("edSiteURL"));
    edSiteTitle = new QLineEdit(Panel1);
    edSiteTitle->setObjectName(QStringLiteral("edSiteTitle"));
    grid->addWidget(new QLabel(QStringLiteral("サイトURL"), Panel1), 0, 0);
    grid->addWidget(edSiteURL, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("サイトタイトル"), Panel1), 1, 0);
    grid->addWidget(edSiteTitle, 1, 1);
    // Only the edit column stretches, so the labels keep their natural width.
    grid->setColumnStretch(1, 1);
    layout->addWidget(Panel1);

    Splitter1 = new QSplitter(Qt::Vertical, tsSinglePingSendTab);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither list can be dragged down to nothing.
    Splitter1->setChildrenCollapsible(false);
    clbPingList = NewCheckList("clbPingList");
    clbSinglePingList = NewCheckList("clbSinglePingList");
    Splitter1->addWidget(clbPingList);
    Splitter1->addWidget(clbSinglePingList);
    // The upper list keeps its height when the window grows; the lower one takes the rest.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // 172 matches kDesignedUpperCheckListHeight, the first-start value; a stored height set later
    // through SetUpperCheckListHeight replaces it. The 1000 only asks the lower list to take the
    // remaining height.
    Splitter1->setSizes({172, 1000});
    // Stretch 1 gives the splitter all the height left under the tool bar and the panel.
    layout->addWidget(Splitter1, 1);
    return tsSinglePingSendTab;
}

QWidget* MainWindow::BuildListSendPage() {
    TabSheet1 = NewPage("TabSheet1");
    QVBoxLayout* layout = StackLayout(TabSheet1);

    QToolBar* bar = ListSendToolBar = NewToolBar("ListSendToolBar", TabSheet1);
    tbAddCategory = AddButton(bar, "tbAddCategory", AppIcon::AddCategory, QStringLiteral("カテゴリを追加"));
    tbDeleteCategory =
        AddButton(bar, "tbDeleteCategory", AppIcon::DeleteCategory, QStringLiteral("選択したカテゴリを削除"));
    bar->addSeparator();
    // Import and export work but are not offered to the user: their buttons stay hidden.
    ToolButton18 =
        AddButton(bar, "ToolButton18", AppIcon::Import, QStringLiteral("サイトリストをインポート"));
    ToolButton19 =
        AddButton(bar, "ToolButton19", AppIcon::Export, QStringLiteral("サイトリストをエクスポート"));
    // The buttons are built, named and given tooltips, but their actions are hidden.
    HideOnToolBar(bar, ToolButton18);
    HideOnToolBar(bar, ToolButton19);
    tbAddSite = AddButton(bar, "tbAddSite", AppIcon::AddSite, QStringLiteral("サイトURLを登録"));
    tbDeleteSite =
        AddButton(bar, "tbDeleteSite", AppIcon::DeleteSite, QStringLiteral("選択したサイトを削除"));
    bar->addSeparator();
    ToolButton11 = AddButton(bar, "ToolButton11", AppIcon::CheckSelected,
                             QStringLiteral("選択しているサイトの更新状況をチェックする"));
    ToolButton22 = AddActionButton(bar, "ToolButton22", acRSSChecking);
    ToolButton23 = AddActionButton(bar, "ToolButton23", acAbortRss);
    bar->addSeparator();
    tbSelectedSendPings = AddActionButton(bar, "tbSelectedSendPings", acSelectedSendPings);
    tbListStopSendingPing = AddActionButton(bar, "tbListStopSendingPing", acStopSendingPing);
    tbListAbortSendingPings = AddActionButton(bar, "tbListAbortSendingPings", acAbortSendingPings);
    bar->addSeparator();
    seAutoPingSelCount = AddSpinEdit(bar, "seAutoPingSelCount");
    bar->addSeparator();
    tbAbout = AddButton(bar, "tbAbout", AppIcon::About, QStringLiteral("Tavimora 1号について"));
    layout->addWidget(bar);
    // Of the plain buttons on this bar, only tbAbout is connected here.
    connect(tbAbout, &QToolButton::clicked, this, &MainWindow::tbAboutClick);

    Splitter2 = new QSplitter(Qt::Horizontal, TabSheet1);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    ftBlogCategories = new CategoryTreeView;
    ftBlogCategories->setObjectName(QStringLiteral("ftBlogCategories"));
    Splitter2->addWidget(ftBlogCategories);

    // The site list is the first tab and the personal ping editor the second.
    pcSiteTabs = NewPageControl("pcSiteTabs");
    lvSiteList = NewListView("lvSiteList");
    tsSiteList = WrapPage("tsSiteList", lvSiteList);
    pcSiteTabs->addTab(tsSiteList, QStringLiteral("サイトリスト"));

    tsPersonalPings = NewPage("tsPersonalPings");
    QVBoxLayout* personal = StackLayout(tsPersonalPings);
    auto* caption = new QWidget;
    caption->setObjectName(QStringLiteral("Panel2"));
    auto* row = new QHBoxLayout(caption);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(new QLabel(QStringLiteral("編集対象サイト："), caption));
    lbEditURL = new QLabel(QStringLiteral("未選択"), caption);
    lbEditURL->setObjectName(QStringLiteral("lbEditURL"));
    // The label's palette is copied and only its text colour changed, so the rest of the palette
    // still follows the style.
    QPalette purple = lbEditURL->palette();
    purple.setColor(QPalette::WindowText, QColor(128, 0, 128));
    lbEditURL->setPalette(purple);
    // Stretch 1 lets the URL label take the rest of the caption row.
    row->addWidget(lbEditURL, 1);
    personal->addWidget(caption);
    // This editor is read-only by default and becomes writable only while a site is selected, as
    // set in SetUpEditors.
    edPersonalPingList = NewEditor("edPersonalPingList");
    personal->addWidget(edPersonalPingList, 1);
    pcSiteTabs->addTab(tsPersonalPings, QStringLiteral("個別Ping送信先"));

    Splitter2->addWidget(pcSiteTabs);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    // 141 matches kDesignedCategoryTreeWidth. A stored width set later through
    // SetCategoryTreeWidth takes its place, and stretch factor 0 keeps the tree at that width as
    // the window grows.
    Splitter2->setSizes({141, 1000});
    layout->addWidget(Splitter2, 1);
    return TabSheet1;
}

QWidget* MainWindow::BuildPingListsPage() {
    TabSheet4 = NewPage("TabSheet4");
    pcPingLists = NewPageControl("pcPingLists");
    edCommonPings = NewEditor("edCommonPings");
    edSelectedPings = NewEditor("edSelectedPings");
    tsCommonPings = WrapPage("tsCommonPings", edCommonPings);
    tsSelectedPings = WrapPage("tsSelectedPings", edSelectedPings);
    pcPingLists->addTab(tsCommonPings, QStringLiteral("共通Ping送信先"));
    pcPingLists->addTab(tsSelectedPings, QStringLiteral("選択Ping送信先"));
    // This page has no tool bar; the tab widget fills it completely.
    StackLayout(TabSheet4)->addWidget(pcPingLists);
    return TabSheet4;
}

QWidget* MainWindow::BuildSendLogPage() {
    tsPingLogs = NewPage("tsPingLogs");
    QVBoxLayout* layout = StackLayout(tsPingLogs);

    QToolBar* bar = SendLogToolBar = NewToolBar("SendLogToolBar", tsPingLogs);
    tbLogStopSendingPing = AddActionButton(bar, "tbLogStopSendingPing", acStopSendingPing);
    tbLogAbortSendingPings = AddActionButton(bar, "tbLogAbortSendingPings", acAbortSendingPings);
    bar->addSeparator();
    ToolButton25 =
        AddButton(bar, "ToolButton25", AppIcon::ClearLog, QStringLiteral("Ping送信失敗ログをクリアする"));
    layout->addWidget(bar);
    // Of the buttons on this bar, only ToolButton25 needs a connection; the other two act through
    // their shared actions.
    connect(ToolButton25, &QToolButton::clicked, this, &MainWindow::ToolButton25Click);

    // Tab order is send log, failure log, then queue.
    pcLogs = NewPageControl("pcLogs");
    edPingLogs = NewEditor("edPingLogs");
    edPingFaultLog = NewEditor("edPingFaultLog");
    lvPingQueue = NewListView("lvPingQueue");
    tsPingLog = WrapPage("tsPingLog", edPingLogs);
    tsPingFaultLogs = WrapPage("tsPingFaultLogs", edPingFaultLog);
    tsPingQueue = WrapPage("tsPingQueue", lvPingQueue);
    pcLogs->addTab(tsPingLog, QStringLiteral("Ping送信ログ"));
    pcLogs->addTab(tsPingFaultLogs, QStringLiteral("Ping送信失敗ログ"));
    pcLogs->addTab(tsPingQueue, QStringLiteral("Ping送信キュー"));
    layout->addWidget(pcLogs, 1);
    return tsPingLogs;
}

void MainWindow::SetUpEditors() {
    // The logs are written by the program only; they keep no undo history, which would
    // otherwise grow with every line for as long as the program runs.
    for (EditorWidget* log : {edPingLogs, edPingFaultLog}) {
        log->setReadOnly(true);
        log->setUndoRedoEnabled(false);
    }
    // Writable only while a site of the list is selected.
    edPersonalPingList->setReadOnly(true);

    // The lambda runs at once and builds white bold text on a red background for this one word in
    // the send log.
    edPingLogs->Highlighter()->AddReservedWord(QStringLiteral("送信失敗"), [] {
        QTextCharFormat format = BoldFormat(Qt::white);
        format.setBackground(kRed);
        return format;
    }());
    // Square brackets are olive in both logs. Only the failure log also marks angle brackets, in
    // red.
    edPingLogs->Highlighter()->AddBracketPair(QLatin1Char('['), QLatin1Char(']'), BoldFormat(kOlive));
    edPingFaultLog->Highlighter()->AddBracketPair(QLatin1Char('['), QLatin1Char(']'), BoldFormat(kOlive));
    edPingFaultLog->Highlighter()->AddBracketPair(QLatin1Char('<'), QLatin1Char('>'), BoldFormat(kRed));
}

void MainWindow::SetUpListViews() {
    // The column text goes through Sjis like the window's other code-page literals. It names ten
    // columns for the site list and four for the queue.
    SetupListColumns(lvSiteList,
                     Sjis("No:40 サイト名:150 URL:150 最終Ping送信日:120 最終更新日:120 HEAD日時:120 "
                          "カテゴリ:100 登録日付:120 RSSURL:100 HEADチェック:80"));
    SetupListColumns(lvPingQueue, Sjis("No:40 PingURL:150 サイト名:150 サイトURL:120"));
    // The site list shows FShownSites and the queue view shows FPingQueue, each turned into cells
    // by its own row function.
    BindListView(lvSiteList, FShownSites, SiteRowCells);
    BindListView(lvPingQueue, FPingQueue, QueueRowCells);
}

}  // namespace zq
