/*
 * Builds and runs the list-send page: a toolbar above a category tree, beside tabs holding the
 * site list and a per-site ping server editor. Selecting a category fills state_.shownSites from
 * state_.allSites, filtered to changed sites when that action is checked, and the list view shows
 * those lines. The selected row is the current site: it loads the personal server editor and
 * label, and every site action parses that row's line and then changes state_ or emits an AppState
 * signal. An event filter stores editor edits on focus loss and selects a row when the list gets
 * keyboard focus. following_site_ silences the selection handler while RefreshSites restores the
 * selection itself.
 */
#include "app/list_send_page.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/announce_channels_dialog.h"
#include "app/app_state.h"
#include "app/category_tree_view.h"
#include "app/changed_sites_sender.h"
#include "app/editor_widget.h"
#include "app/list_rows.h"
#include "app/list_view.h"
#include "app/page_widgets.h"
#include "app/qt_text.h"
#include "catalogue/site_record.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "platform/dialog_host.h"
#include "state/feed_state.h"
#include "state/state_store.h"
#include "update_check/dates.h"

namespace zq {
namespace {

// Starting width of the tree pane, also summed by WidthShowingAllColumns so that width matches the
// starting layout.
constexpr int kDesignedTreeWidth = 141;

// Why a site is marked as failing for long: since when, how many checks, the last reason.
std::string LastingFailureText(const state::FailingFeed& feed) {
    // failing_since is in seconds since the epoch and is shown in local time as month/day
    // hour:minute. The fixed texts go through Sjis and the date through ToCp932, so the whole
    // result is one CP932 string, with feed.last_error appended unchanged.
    const QString since =
        QDateTime::fromSecsSinceEpoch(feed.failing_since).toString(QStringLiteral("M/d H:mm"));
    return Sjis("1日以上フィードを読めていません (") + ToCp932(since) + Sjis(" から ") +
           std::to_string(feed.failures) + Sjis("回続けて失敗): ") + feed.last_error;
}

}  // namespace

// The widgets are built first, because everything below uses siteList, categoryTree,
// listDrawCountSpin and personalServersEditor, which BuildToolBar and BuildCatalogueViews create.
ListSendPage::ListSendPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("listSendPage"));
    QVBoxLayout* layout = StackLayout(this);
    layout->addWidget(BuildToolBar());
    layout->addWidget(BuildCatalogueViews(), 1);

    // Each column is given as a title and a number after a colon, in the same order as the cells
    // that SiteRowCells returns for a row.
    SetupListColumns(siteList,
                     Sjis("No:40 サイト名:150 URL:150 最終Ping送信日:120 最終更新日:120 HEAD日時:120 "
                          "カテゴリ:100 登録日付:120 RSSURL:100 HEADチェック:80"));
    // Each row of the view is one line of state_.shownSites, split into cells by SiteRowCells with
    // its row index.
    BindListView(siteList, state_.shownSites, SiteRowCells);
    // Returns an empty string when ChangeReason finds no change for the site. Otherwise it returns
    // the title in brackets and the URL, with the reason on a second line. This text is paired
    // with the changed-site icon.
    ListModelOf(siteList)->SetRowMark(
        [this](const std::string& line) {
            const SiteRecord site = ParseSiteLine(line);
            const std::string reason = ChangeReason(site, CurrentYear(), state_.EntryNewsOrNull());
            // Named with its URL: two sites may carry one feed title.
            return reason.empty() ? reason : "[" + site.Title + "] " + site.Url + "\n" + reason;
        },
        LoadAppIcon(AppIcon::ChangedSite, style()));
    // Gives the site's text from checkFailures, which is keyed by site URL, or an empty string
    // when the site has no entry.
    ListModelOf(siteList)->SetRowWarning(
        [this](const std::string& line) {
            const SiteRecord site = ParseSiteLine(line);
            // A lasting failure says it all, with the reason.
            if (state_.lastingFailures.count(state::FeedKey(site.Url, site.RssUrl))) return std::string();
            const auto found = state_.checkFailures.find(site.Url);
            return found == state_.checkFailures.end() ? std::string() : found->second;
        },
        LoadAppIcon(AppIcon::UnreadSite, style()));
    // lastingFailures is keyed by FeedKey of both the site URL and the feed URL, so the same site
    // with a different feed URL finds no entry here.
    ListModelOf(siteList)->SetRowAlert(
        [this](const std::string& line) {
            const SiteRecord site = ParseSiteLine(line);
            const auto found = state_.lastingFailures.find(state::FeedKey(site.Url, site.RssUrl));
            return found == state_.lastingFailures.end() ? std::string() : LastingFailureText(found->second);
        },
        LoadAppIcon(AppIcon::FailingSite, style()));
    // AppState reads the draw count through this callback, so it always gets the spin box's
    // current value rather than a copy taken at start.
    state_.listDrawCount = [this] { return listDrawCountSpin->value(); };

    categoryTree->SetModel(&state_.catalogue.tree);
    categoryTree->SetSiteList(siteList);
    // With kNoNode nothing is selected, so the list stays empty until a category is chosen.
    categoryTree->ShowTree(state_.catalogue.tree, kNoNode);
    // A click on the category that is already selected does not change the selection, so only this
    // connection re-shows its sites and empties the editor.
    connect(categoryTree, &QTreeWidget::itemClicked, this, [this] { ShowClickedCategory(); });
    // The arrow keys move the selection without a click: the sites follow it all the same.
    connect(categoryTree, &QTreeWidget::itemSelectionChanged, this, [this] { ShowClickedCategory(); });
    // Drops on the tree: a category dropped onto another is moved, and the selected site dropped
    // onto a category is filed there.
    connect(categoryTree, &CategoryTreeView::categoryDropped, this, &ListSendPage::MoveCategory);
    connect(categoryTree, &CategoryTreeView::siteDropped, this, &ListSendPage::FileSelectedSite);

    // The list is only a drag source; everything it drags is dropped on the category tree.
    siteList->setDragEnabled(true);
    siteList->setDragDropMode(QAbstractItemView::DragOnly);
    // The editor and label follow the selected row. With no selection, ShowSiteSelection empties
    // the editor and makes it read-only.
    connect(siteList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (following_site_) return;  // the same site, in another row
        const int row = SelectedSiteRow();
        ShowSiteSelection(row, row >= 0);
    });
    BuildSiteListMenu();
    // The filter watches FocusIn so that a list reached by keyboard gets a selected row.
    siteList->installEventFilter(this);
    // Reading order: from the tree straight to its sites.
    setTabOrder(categoryTree, siteList);

    // Writable only while a site of the list is selected.
    personalServersEditor->setReadOnly(true);
    // The filter watches FocusOut so that edits to the personal servers are stored when the editor
    // loses focus.
    personalServersEditor->installEventFilter(this);

    connect(state_.actions.sendSelectedSite, &QAction::triggered, this, &ListSendPage::SendSelectedSite);
    // A change to the sites made elsewhere refills the list while keeping the selected site where
    // possible.
    connect(&state_, &AppState::sitesChanged, this, &ListSendPage::RefreshSites);
}

// The width needed to show every column without horizontal scrolling while the tree keeps its
// designed width. horizontalHeader()->length() is the total width of all the header sections.
int ListSendPage::WidthShowingAllColumns() const {
    // The tree, the splitter's handle, and the list with its frame, a vertical scroll bar
    // and the margins of the tabs around it.
    constexpr int kTabMargins = 8;
    return kDesignedTreeWidth + categorySplitter->handleWidth() + siteList->horizontalHeader()->length() +
           2 * siteList->frameWidth() + siteList->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
           kTabMargins;
}

int ListSendPage::CategoryTreeWidth() const {
    // value(0) returns 0 when the splitter has no pane.
    return categorySplitter->sizes().value(0);
}

void ListSendPage::SetCategoryTreeWidth(int width) {
    SetFirstPaneSize(categorySplitter, width);
}

int ListSendPage::DrawCount() const {
    return listDrawCountSpin->value();
}

// Restores a stored count; the spin box clamps any value outside its range.
void ListSendPage::SetDrawCount(int count) {
    listDrawCountSpin->setValue(count);
}

// Buttons are created in display order and kept in members. The check, abort, send, ping-changed
// and stop buttons wrap actions held in state_.actions, not slots of this page, so their enabled
// state is controlled there.
QToolBar* ListSendPage::BuildToolBar() {
    QToolBar* bar = listSendToolBar = NewToolBar("listSendToolBar", this);
    addCategoryButton =
        AddButton(bar, "addCategoryButton", AppIcon::AddCategory, QStringLiteral("カテゴリを追加"));
    deleteCategoryButton = AddButton(bar, "deleteCategoryButton", AppIcon::DeleteCategory,
                                     QStringLiteral("選択したカテゴリを削除"));
    bar->addSeparator();
    importSitesButton =
        AddButton(bar, "importSitesButton", AppIcon::Import, QStringLiteral("サイトリストをインポート"));
    exportSitesButton =
        AddButton(bar, "exportSitesButton", AppIcon::Export, QStringLiteral("サイトリストをエクスポート"));
    HideOnToolBar(bar, importSitesButton);
    HideOnToolBar(bar, exportSitesButton);
    addSiteButton = AddButton(bar, "addSiteButton", AppIcon::AddSite, QStringLiteral("サイトURLを登録"));
    deleteSiteButton =
        AddButton(bar, "deleteSiteButton", AppIcon::DeleteSite, QStringLiteral("選択したサイトを削除"));
    bar->addSeparator();
    checkSelectedSiteButton = AddButton(bar, "checkSelectedSiteButton", AppIcon::CheckSelected,
                                        QStringLiteral("選択しているサイトの更新状況をチェックする"));
    checkAllSitesButton = AddActionButton(bar, "checkAllSitesButton", state_.actions.checkAllSites);
    abortCheckButton = AddActionButton(bar, "abortCheckButton", state_.actions.abortCheck);
    bar->addSeparator();
    sendSelectedSiteButton = AddActionButton(bar, "sendSelectedSiteButton", state_.actions.sendSelectedSite);
    pingChangedSitesButton = AddActionButton(bar, "pingChangedSitesButton", state_.actions.pingChangedSites);
    listStopSendingButton = AddActionButton(bar, "listStopSendingButton", state_.actions.stopSending);
    listAbortSendingButton = AddActionButton(bar, "listAbortSendingButton", state_.actions.abortSending);
    bar->addSeparator();
    listDrawCountSpin =
        AddCountSpin(bar, "listDrawCountSpin",
                     QStringLiteral("リスト送信のたびに選択Ping送信先からランダムに選ぶ送信先の数"));
    bar->addSeparator();
    // The watch controls are kept in members, because FillShownSites reads changedOnlyAction every
    // time it fills the list.
    const WatchControls watch = AddWatchControls(bar, state_);
    changedOnlyAction = watch.changedOnlyAction;
    autoCheckMinutesSpin = watch.autoCheckMinutesSpin;
    nextAutoCheckLabel = watch.nextAutoCheckLabel;
    autoPingChangedAction = watch.autoPingChangedAction;
    // Shown again with the filter, keeping the selected site when it stays in the list.
    connect(changedOnlyAction, &QAction::toggled, this, &ListSendPage::ShowSelectedCategory);
    bar->addSeparator();
    listSendAboutButton =
        AddButton(bar, "listSendAboutButton", AppIcon::About, QStringLiteral("Tavimora 1号について"));

    connect(addCategoryButton, &QToolButton::clicked, this, &ListSendPage::AddCategory);
    connect(deleteCategoryButton, &QToolButton::clicked, this, &ListSendPage::DeleteSelectedCategory);
    connect(importSitesButton, &QToolButton::clicked, this, &ListSendPage::ImportSites);
    connect(exportSitesButton, &QToolButton::clicked, this, &ListSendPage::ExportSites);
    connect(deleteSiteButton, &QToolButton::clicked, this, &ListSendPage::DeleteSelectedSite);
    connect(checkSelectedSiteButton, &QToolButton::clicked, this, &ListSendPage::CheckSelectedSite);
    connect(addSiteButton, &QToolButton::clicked, &state_, &AppState::newSiteRequested);
    connect(listSendAboutButton, &QToolButton::clicked, &state_, &AppState::aboutRequested);
    GiveKeys(addSiteButton, {QKeySequence(Qt::CTRL | Qt::Key_N)}, QStringLiteral("Ctrl+N"));
    // The tooltip names the Delete key, but the key itself is bound to the list in
    // BuildSiteListMenu. The accessible description then copies this tooltip, key hint included.
    deleteSiteButton->setToolTip(HintWithKeys(deleteSiteButton->toolTip(), QStringLiteral("Delete")));
    deleteSiteButton->setAccessibleDescription(deleteSiteButton->toolTip());
    return bar;
}

// Puts the tree on the left with no stretch and the tabs on the right, which take all extra width.
// Neither pane can be collapsed to nothing.
QSplitter* ListSendPage::BuildCatalogueViews() {
    categorySplitter = new QSplitter(Qt::Horizontal, this);
    categorySplitter->setObjectName(QStringLiteral("categorySplitter"));
    categorySplitter->setChildrenCollapsible(false);
    categoryTree = new CategoryTreeView;
    categoryTree->setObjectName(QStringLiteral("categoryTree"));
    categorySplitter->addWidget(categoryTree);

    siteTabs = NewPageTabs("siteTabs");
    siteList = NewListView("siteList");
    siteListTab = WrapPage("siteListTab", siteList);
    siteTabs->addTab(siteListTab, QStringLiteral("サイトリスト"));
    siteTabs->addTab(BuildPersonalServersTab(), QStringLiteral("個別Ping送信先"));
    GiveTabToolTips(siteTabs, {QStringLiteral("選んだカテゴリのサイトの一覧"),
                               QStringLiteral("選択したサイトだけに送るPing送信先")});
    GiveToolTip(categoryTree,
                QStringLiteral(
                    "カテゴリ: 選ぶとそのサイトを一覧に表示します。サイトをドラッグしてカテゴリに移せます"));
    GiveToolTip(siteList, QStringLiteral("サイトの一覧 (F2/Enter: 修正、Delete: 削除、Ctrl+Enter: Ping送信、"
                                         "Shift+F10: メニュー)"));

    categorySplitter->addWidget(siteTabs);
    categorySplitter->setStretchFactor(0, 0);
    categorySplitter->setStretchFactor(1, 1);
    // Starting sizes: the large second value leaves the remaining width to the tabs, and the
    // splitter adjusts both sizes to the space it actually has.
    categorySplitter->setSizes({kDesignedTreeWidth, 1000});
    return categorySplitter;
}

// A caption row naming the site being edited, above the personal server editor. The label keeps
// its initial text until ShowSiteSelection sets a site's title.
QWidget* ListSendPage::BuildPersonalServersTab() {
    personalServersTab = new QWidget;
    personalServersTab->setObjectName(QStringLiteral("personalServersTab"));
    QVBoxLayout* layout = StackLayout(personalServersTab);
    auto* caption = new QWidget;
    caption->setObjectName(QStringLiteral("editedSitePanel"));
    auto* row = new QHBoxLayout(caption);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(new QLabel(QStringLiteral("編集対象サイト："), caption));
    editedSiteLabel = new QLabel(QStringLiteral("未選択"), caption);
    editedSiteLabel->setObjectName(QStringLiteral("editedSiteLabel"));
    QPalette purple = editedSiteLabel->palette();
    purple.setColor(QPalette::WindowText, QColor(128, 0, 128));
    editedSiteLabel->setPalette(purple);
    row->addWidget(editedSiteLabel, 1);
    layout->addWidget(caption);
    personalServersEditor = NewEditor("personalServersEditor");
    GiveToolTip(personalServersEditor, QStringLiteral("選択したサイトだけに送るPing送信先のURL (1行に1つ)"));
    layout->addWidget(personalServersEditor, 1);
    return personalServersTab;
}

void ListSendPage::BuildSiteListMenu() {
    // The menu is parented to the list, so it is destroyed with the list.
    siteListMenu = new QMenu(siteList);
    siteListMenu->setObjectName(QStringLiteral("siteListMenu"));
    transferSiteAction = siteListMenu->addAction(QStringLiteral("選択したサイトを単発送信モードに転送(&T)"),
                                                 this, &ListSendPage::TransferSelectedSite);
    transferSiteAction->setObjectName(QStringLiteral("transferSiteAction"));
    editSiteAction = siteListMenu->addAction(QStringLiteral("選択したサイトを修正(&M)"), this,
                                             &ListSendPage::EditSelectedSite);
    editSiteAction->setObjectName(QStringLiteral("editSiteAction"));
    announceSettingsAction =
        siteListMenu->addAction(QStringLiteral("告知の設定と履歴 (IndexNow・WebSub)(&A)..."), this,
                                &ListSendPage::ShowAnnounceSettings);
    announceSettingsAction->setObjectName(QStringLiteral("announceSettingsAction"));
    siteListMenu->addSeparator();
    toggleHeadCheckAction = siteListMenu->addAction(QStringLiteral("HEADチェックのスキップのON/OFF(&H)"),
                                                    this, &ListSendPage::ToggleHeadCheck);
    toggleHeadCheckAction->setObjectName(QStringLiteral("toggleHeadCheckAction"));
    // The list reports right-click positions in viewport coordinates, so the position is mapped
    // from the viewport to the screen.
    siteList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(siteList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { siteListMenu->popup(siteList->viewport()->mapToGlobal(at)); });

    // Keys that work while the site list has the focus. Delete is bound to the list, not
    // to the button, so Delete in the personal server editor stays a text key.
    GiveKeys(editSiteAction,
             {QKeySequence(Qt::Key_F2), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
             QStringLiteral("F2 / Enter"));
    // With WidgetShortcut these keys fire only while the site list itself has the focus, so Enter
    // and F2 typed in other widgets keep their own meaning.
    editSiteAction->setShortcutContext(Qt::WidgetShortcut);
    siteList->addAction(editSiteAction);
    // Takes its name from the delete button, so BuildToolBar must have run before this method.
    deleteSiteKeyAction = new QAction(deleteSiteButton->accessibleName(), siteList);
    deleteSiteKeyAction->setObjectName(QStringLiteral("deleteSiteKeyAction"));
    deleteSiteKeyAction->setShortcut(QKeySequence::Delete);
    deleteSiteKeyAction->setShortcutContext(Qt::WidgetShortcut);
    siteList->addAction(deleteSiteKeyAction);
    connect(deleteSiteKeyAction, &QAction::triggered, this, &ListSendPage::DeleteSelectedSite);
    siteListMenuKeyAction = new QAction(siteList);
    siteListMenuKeyAction->setObjectName(QStringLiteral("siteListMenuKeyAction"));
    // Shift+F10 and the Menu key open the same menu that a right click opens, placed by
    // ShowSiteListMenuByKey.
    siteListMenuKeyAction->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    siteListMenuKeyAction->setShortcutContext(Qt::WidgetShortcut);
    siteList->addAction(siteListMenuKeyAction);
    connect(siteListMenuKeyAction, &QAction::triggered, this, &ListSendPage::ShowSiteListMenuByKey);
}

void ListSendPage::ShowSiteListMenuByKey() {
    // Beside the current row, where the eye already is; the list's corner without one.
    const QRect row = siteList->visualRect(siteList->currentIndex());
    const QPoint at = row.isValid() ? row.bottomLeft() : QPoint(0, 0);
    siteListMenu->popup(siteList->viewport()->mapToGlobal(at));
}

// Only observes events: every event is passed on unchanged after the checks.
bool ListSendPage::eventFilter(QObject* watched, QEvent* event) {
    // A pending edit of the personal ping list is stored when the editor loses the focus.
    if (watched == personalServersEditor && event->type() == QEvent::FocusOut) StorePendingPersonalPings();
    if (watched == siteList && event->type() == QEvent::FocusIn)
        SelectRowOnKeyboardFocus(static_cast<QFocusEvent*>(event)->reason());
    return QWidget::eventFilter(watched, event);
}

void ListSendPage::SelectRowOnKeyboardFocus(Qt::FocusReason reason) {
    // Reached by the keyboard, the list shows a focus box on a row: that row is the one
    // the keys then act on, so it is selected. A click selects by itself.
    const bool by_keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                             reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
    // Nothing to do when the focus came from a click, when a row is already selected, or when the
    // list is empty.
    if (!by_keyboard || SelectedSiteRow() >= 0 || state_.shownSites.Count() == 0) return;
    const QModelIndex current = siteList->currentIndex();
    // The current row is used if it is still inside shownSites, otherwise row 0. For example, a
    // current row of 7 with 5 sites selects row 0.
    const int row = current.isValid() && current.row() < state_.shownSites.Count() ? current.row() : 0;
    siteList->selectRow(row);
}

// ---- Site list ----

void ListSendPage::ShowFirstCategory() {
    // Selects the first node of the tree, or none when the tree is empty, and then shows that
    // node's sites.
    const CategoryTree& tree = state_.catalogue.tree;
    categoryTree->ShowTree(tree, tree.Empty() ? kNoNode : tree.Nodes()[0].id);
    ShowSelectedCategory();
}

void ListSendPage::ShowCategorySites(const std::string& category) {
    // The selection belongs to a site, not to a row number: a row of the new list is
    // another site, which a send or a delete would then act on.
    const int row = SelectedSiteRow();
    // Read before FillShownSites replaces the lines, because afterwards the same row index points
    // into the new list.
    const std::string selected_url =
        row >= 0 ? ParseSiteLine(state_.shownSites.GetView(row)).Url : std::string();
    FillShownSites(category);
    // The view's row count is matched to the new list before selecting, so a found row already
    // exists in the view.
    SyncListViewCount(siteList, state_.shownSites);
    SelectSiteByUrl(selected_url);
}

void ListSendPage::FillShownSites(const std::string& category) {
    FillCategorySites(state_.allSites, state_.shownSites, category);
    if (changedOnlyAction->isChecked())
        KeepChangedSites(state_.shownSites, CurrentYear(), state_.EntryNewsOrNull());
}

// Linear search of shownSites for the first line with this URL. An empty URL matches nothing and
// clears the selection. When the site is already on the selected row, nothing is reselected, so no
// extra selectionChanged is sent.
void ListSendPage::SelectSiteByUrl(const std::string& url) {
    int found = -1;
    for (int i = 0; !url.empty() && i < state_.shownSites.Count(); ++i) {
        if (ParseSiteLine(state_.shownSites.GetView(i)).Url == url) {
            found = i;
            break;
        }
    }
    if (found < 0)
        siteList->selectionModel()->clear();
    else if (found != SelectedSiteRow())
        siteList->selectRow(found);
}

// Uses the selected tree item's text, converted to CP932, as the category name. With no selected
// item, nothing changes.
void ListSendPage::ShowSelectedCategory() {
    if (const QTreeWidgetItem* node = categoryTree->ItemOf(categoryTree->SelectedId()))
        ShowCategorySites(ToCp932(node->text(0)));
}

// Unlike ShowCategorySites, this method keeps the scroll position and restores the selection
// without the selectionChanged handler. While the site remains in the list, the personal server
// editor therefore keeps any unsaved text.
void ListSendPage::RefreshSites() {
    const QTreeWidgetItem* node = categoryTree->ItemOf(categoryTree->SelectedId());
    if (!node) return;
    const int row = SelectedSiteRow();
    const std::string url = row >= 0 ? ParseSiteLine(state_.shownSites.GetView(row)).Url : std::string();
    FillShownSites(ToCp932(node->text(0)));

    // Rows removed at the end drop their selection on the way: the selected site is put
    // back afterwards, so the page's own selection handling sees nothing of it.
    following_site_ = true;
    // A refresh the user did not ask for leaves the selection where the user put it,
    // even scrolled out of view.
    SyncListViewCount(siteList, state_.shownSites, false);
    int now = -1;
    if (row >= 0) {
        // Fast path: the site is still on the same row. Otherwise it is looked up by URL; for
        // example, a site on row 3 that moves to row 2 finds stayed false, and IndexOfSiteUrl
        // gives 2.
        const bool stayed =
            row < state_.shownSites.Count() && ParseSiteLine(state_.shownSites.GetView(row)).Url == url;
        now = stayed ? row : IndexOfSiteUrl(state_.shownSites, url);
        if (now < 0)
            siteList->clearSelection();
        else if (now != SelectedSiteRow())
            siteList->selectionModel()->setCurrentIndex(
                siteList->model()->index(now, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    following_site_ = false;
    if (row >= 0 && now < 0) ShowSiteSelection(-1, false);  // the site has left the list
}

// Returns the first selected row, or -1 when nothing is selected or the view still has a row past
// the end of shownSites. Any non-negative result can therefore index shownSites directly.
int ListSendPage::SelectedSiteRow() const {
    const QModelIndexList rows = siteList->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const int row = rows.first().row();
    return row < state_.shownSites.Count() ? row : -1;
}

// Loads the site's personal servers and title and makes the editor writable, or empties and locks
// it. The modified flag is reset in both cases, so loaded text never counts as a pending edit.
void ListSendPage::ShowSiteSelection(int row, bool selected) {
    personalServersEditor->setReadOnly(!selected);
    if (selected && row >= 0 && row < state_.shownSites.Count()) {
        const SiteRecord site = ParseSiteLine(state_.shownSites.GetView(row));
        personalServersEditor->SetAllText(FromCp932(PersonalPingsText(state_.personalPings, site.Url)));
        editedSiteLabel->setText(FromCp932(site.Title));
    } else {
        personalServersEditor->Clear();
        editedSiteLabel->setText(QStringLiteral("未選択"));
    }
    personalServersEditor->document()->setModified(false);
}

// Stores the editor text, with CR LF breaks and converted to CP932, under the selected site's URL.
// With no site selected nothing is stored, but the modified flag is still cleared.
void ListSendPage::StorePersonalPings() {
    const int row = SelectedSiteRow();
    if (row >= 0) {
        const SiteRecord site = ParseSiteLine(state_.shownSites.GetView(row));
        // The zq:: prefix calls the free function of the same name, not this member.
        zq::StorePersonalPings(state_.personalPings, site.Url, ToCp932(personalServersEditor->CrLfText()));
    }
    personalServersEditor->document()->setModified(false);
}

void ListSendPage::EditSelectedSite() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    // std::string makes an owned copy of the raw line before it goes to the siteEditRequested
    // handlers.
    emit state_.siteEditRequested(std::string(state_.shownSites.GetView(row)));
}

void ListSendPage::ShowAnnounceSettings() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    if (!ShowErrorUnless(Sjis("状態データベースが開かれていません"), state_.stateStore != nullptr)) return;
    const SiteRecord site = ParseSiteLine(state_.shownSites.GetView(row));
    // The dialog reads and writes state_.stateStore for this site, which is why an open store is
    // checked first.
    auto* dialog = new AnnounceChannelsDialog(*state_.stateStore, site.Url, site.Title, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself when closed; open() shows it window-modal and returns at once.
    dialog->open();
}

void ListSendPage::StorePendingPersonalPings() {
    // Only a modified editor is stored, so a focus change without edits writes nothing.
    if (personalServersEditor->document()->isModified()) StorePersonalPings();
}

// After the user confirms, the site is deleted by URL from allSites and its personal pings, and
// the category is refilled. The selection left after the refill then decides what the editor
// shows.
void ListSendPage::DeleteSelectedSite() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    const SiteRecord site = ParseSiteLine(state_.shownSites.GetView(row));
    if (UserDeclines(DeleteSiteQuestion(site.Title))) return;
    DeleteSiteByUrl(state_.allSites, state_.personalPings, site.Url);
    ShowSelectedCategory();
    // Read again because the refill may have cleared or moved the selection.
    const int now = SelectedSiteRow();
    ShowSiteSelection(now, now >= 0);
}

// One error message covers both cases: no selected row, or a URL that zq::ToggleHeadCheck did not
// toggle. On success the list is refilled to show the new HEAD check cell.
void ListSendPage::ToggleHeadCheck() {
    const int row = SelectedSiteRow();
    const bool toggled =
        row >= 0 && zq::ToggleHeadCheck(state_.allSites, ParseSiteLine(state_.shownSites.GetView(row)).Url);
    if (!ShowErrorUnless(NoSiteSelectedMessage(), toggled)) return;
    ShowSelectedCategory();
}

void ListSendPage::TransferSelectedSite() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    const SiteRecord site = ParseSiteLine(state_.shownSites.GetView(row));
    // URL and title are passed as QString to the handlers of siteTransferred.
    emit state_.siteTransferred(FromCp932(site.Url), FromCp932(site.Title));
}

void ListSendPage::SendSelectedSite() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    const SiteRecord site = ParseSiteLine(state_.shownSites.GetView(row));
    // Drawn before asking, so the question can say how many servers will be pinged.
    const PingTargets targets = state_.DrawPingTargets(site.Url, listDrawCountSpin->value());
    // The question shows the number of lines that ServerLines makes of the drawn servers, and a
    // count of zero stops the send with an error.
    const int count = static_cast<int>(ServerLines(targets.Servers()).size());
    if (!ShowErrorUnless(NoServersMessage(false), count > 0)) return;
    if (UserDeclines(Sjis("選択したサイトでPing送信を開始します") + "\r\n\r\n[" + site.Title + "]" +
                     ServerCountLine(count)))
        return;
    // Both signals are emitted only after the user agrees, so a declined send emits neither the
    // draw nor the send.
    emit state_.serversDrawn(targets.drawn);
    emit state_.sendRequested(site.Url, site.Title, targets.Servers());
}

// The button stays disabled for the whole check, and checkSite's completion callback enables it
// again. Each early return enables it directly instead. Without a checkSite handler the method
// returns quietly, with no message.
void ListSendPage::CheckSelectedSite() {
    checkSelectedSiteButton->setEnabled(false);
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0) || !state_.checkSite) {
        checkSelectedSiteButton->setEnabled(true);
        return;
    }
    const SiteRecord site = ParseSiteLine(state_.shownSites.GetView(row));
    state_.checkSite(site.Url, this, [this] { checkSelectedSiteButton->setEnabled(true); });
}

// ---- Import and export ----

void ListSendPage::ExportSites() {
    // A cancelled dialog gives no path and ends quietly. An empty error string means success; any
    // other string is shown to the user.
    const auto path = CurrentDialogHost().AskSaveFileName();
    if (!path) return;
    const std::string error = ExportSiteList(*path, state_.allSites);
    ShowErrorUnless(error, error.empty());
}

void ListSendPage::ImportSites() {
    const auto path = CurrentDialogHost().AskOpenFileName();
    if (!path) return;
    // Imported sites go into allSites, so the list is refilled only when the import succeeds.
    const std::string error = ImportSiteList(*path, state_.allSites);
    if (!ShowErrorUnless(error, error.empty())) return;
    ShowSelectedCategory();
}

// ---- Category tree ----

void ListSendPage::ShowClickedCategory() {
    personalServersEditor->Clear();
    personalServersEditor->document()->setModified(false);
    ShowSelectedCategory();
    const int row = SelectedSiteRow();
    ShowSiteSelection(row, row >= 0);
}

void ListSendPage::AddCategory() {
    const auto typed =
        CurrentDialogHost().AskText(Sjis("カテゴリの追加"), Sjis("カテゴリ名を入力してください"), "");
    // A cancelled prompt adds nothing. A name that zq::AddCategory rejects shows its status
    // message instead.
    if (!typed) return;
    const AddCategoryResult added = zq::AddCategory(state_.catalogue.tree, *typed);
    if (!ShowErrorUnless(CategoryStatusMessage(added.status), added.status == CategoryStatus::Ok)) return;
    // The new node is selected and focused, so its sites are shown at once.
    categoryTree->ShowTree(state_.catalogue.tree, added.id);
    categoryTree->setFocus();
    ShowSelectedCategory();
    emit state_.categoriesChanged();
}

void ListSendPage::DeleteSelectedCategory() {
    CategoryTree& tree = state_.catalogue.tree;
    const int selected = categoryTree->SelectedId();
    const CategoryStatus status = CheckCategoryDeletion(tree, selected);
    if (!ShowErrorUnless(CategoryStatusMessage(status), status == CategoryStatus::Ok)) return;
    // Read before the user is asked, because the question names the category's text.
    const CategoryNode* node = tree.Find(selected);
    if (UserDeclines(DeleteCategoryQuestion(node->text))) return;
    // The tree then selects a neighbour, as a tree control does when its selected item goes.
    const int at = tree.IndexOf(selected);
    DeleteCategory(tree, state_.allSites, selected);
    const auto& nodes = tree.Nodes();
    // The index is taken before deletion, and the node just before it is selected. For example,
    // deleting index 3 selects the node now at index 2, and deleting index 0 selects the new first
    // node.
    const int next = nodes.empty() ? kNoNode : nodes[static_cast<size_t>(std::max(0, at - 1))].id;
    categoryTree->ShowTree(tree, next);
    ShowSelectedCategory();
    emit state_.categoriesChanged();
}

// DropCategory returns the moved node's id, or kNoNode when it refuses the drop; in that case the
// tree is left as it is.
void ListSendPage::MoveCategory(int dragged_id, int target_id) {
    const int moved = DropCategory(state_.catalogue.tree, dragged_id, target_id);
    if (moved == kNoNode) return;
    categoryTree->ShowTree(state_.catalogue.tree, moved);
    categoryTree->setFocus();
    emit state_.categoriesChanged();
}

// Files the selected row's site under the target category's text. The list is refilled only when
// DropSite reports a change, which may take the site out of the shown category.
void ListSendPage::FileSelectedSite(int target_id) {
    const int row = SelectedSiteRow();
    const CategoryNode* target = state_.catalogue.tree.Find(target_id);
    if (row < 0 || !target) return;
    if (DropSite(state_.allSites, state_.shownSites.GetView(row), target->text)) ShowSelectedCategory();
}

}  // namespace zq
