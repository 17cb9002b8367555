// The list-send page: the category tree, the site list with its context menu, the
// personal ping editor, list send, and the catalogue file with import and export.
#include "app/main_window.h"

#include <QAction>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include "app/category_tree_view.h"
#include "app/editor_widget.h"
#include "app/list_view.h"
#include "app/qt_text.h"
#include "catalogue/site_record.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"

namespace zq {

// Wires the list-send controls to the catalogue and keeps the category tree, the site list and the
// personal ping editor in step. The site list shows the rows of FShownSites, which
// ShowCategorySites refills from FAllSites for one category. Each command resolves the selected
// row through SelectedSiteRow and parses that line with ParseSiteLine. It then changes FAllSites,
// FPersonalPings or FCatalogue.tree and redraws through ShowSelectedCategory. The personal ping
// editor is read-only while no site is selected, and eventFilter writes it back to FPersonalPings
// when it loses the focus.
void MainWindow::SetUpCatalogueControls() {
    ftBlogCategories->SetModel(&FCatalogue.tree);
    ftBlogCategories->SetSiteList(lvSiteList);
    // Draws the whole tree with no node asked to be selected.
    ftBlogCategories->ShowTree(FCatalogue.tree, kNoNode);
    connect(ftBlogCategories, &QTreeWidget::itemClicked, this, [this] { ftBlogCategoriesClick(); });
    connect(ftBlogCategories, &CategoryTreeView::categoryDropped, this, &MainWindow::CategoryDropped);
    connect(ftBlogCategories, &CategoryTreeView::siteDropped, this, &MainWindow::SiteDropped);

    lvSiteList->setDragEnabled(true);
    // Rows can be dragged out to the tree, where siteDropped fires, but nothing can be dropped
    // onto the list.
    lvSiteList->setDragDropMode(QAbstractItemView::DragOnly);
    // Each selection change, by mouse or key, refills the editor for the new site, or clears it
    // and makes it read-only when the row comes back as -1.
    connect(lvSiteList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int row = SelectedSiteRow();
        lvSiteListSelectItem(row, row >= 0);
    });

    PopupMenu1 = new QMenu(lvSiteList);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    T1 = PopupMenu1->addAction(QStringLiteral("選択したサイトを単発送信モードに転送(&T)"), this,
                               &MainWindow::T1Click);
    T2 = PopupMenu1->addAction(QStringLiteral("選択したサイトを修正(&M)"));
    // Editing a site belongs to the registration dialog, which this window does not have yet.
    T2->setEnabled(false);
    PopupMenu1->addSeparator();
    HEADH1 = PopupMenu1->addAction(QStringLiteral("HEADチェックのスキップのON/OFF(&H)"), this,
                                   &MainWindow::HEADH1Click);
    lvSiteList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position comes relative to the list's viewport, so it is mapped from there to screen
    // coordinates before the menu pops up.
    connect(lvSiteList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(lvSiteList->viewport()->mapToGlobal(at)); });

    // Lets eventFilter below see the editor's focus loss and store its pending text.
    edPersonalPingList->installEventFilter(this);

    connect(tbAddCategory, &QToolButton::clicked, this, &MainWindow::tbAddCategoryClick);
    connect(tbDeleteCategory, &QToolButton::clicked, this, &MainWindow::tbDeleteCategoryClick);
    connect(tbDeleteSite, &QToolButton::clicked, this, &MainWindow::tbDeleteSiteClick);
    connect(ToolButton18, &QToolButton::clicked, this, &MainWindow::ToolButton18Click);
    connect(ToolButton19, &QToolButton::clicked, this, &MainWindow::ToolButton19Click);
}

// The event is always passed on to the base class, so the focus change itself is never swallowed.
// Only a modified document is stored, so tabbing through an unchanged editor writes nothing.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // A pending edit of the personal ping list is stored when the editor loses the focus.
    if (watched == edPersonalPingList && event->type() == QEvent::FocusOut &&
        edPersonalPingList->document()->isModified())
        StorePersonalPings();
    return QMainWindow::eventFilter(watched, event);
}

// ---- Catalogue file ----

bool MainWindow::LoadCatalogueFile() {
    bool tree_ok = true;
    // A failed load returns before the editors are touched. A file whose tree text was unreadable
    // still fills both server lists, and only then is the tree's error box shown.
    if (!LoadCatalogue(CataloguePath(), FCatalogue, &tree_ok)) return false;
    edCommonPings->SetAllText(FromCp932(FCatalogue.common_pings));
    edSelectedPings->SetAllText(FromCp932(FCatalogue.selected_pings));
    ShowErrorUnless(TreeLoadErrorMessage(), tree_ok);
    return true;
}

bool MainWindow::SaveCatalogueFile(std::string* error) {
    // The editors' text is turned back into CRLF lines in code page 932, the form the load
    // converted from.
    FCatalogue.common_pings = ToCp932(edCommonPings->CrLfText());
    FCatalogue.selected_pings = ToCp932(edSelectedPings->CrLfText());
    return SaveCatalogue(CataloguePath(), FCatalogue, error);
}

void MainWindow::ToolButton19Click() {
    const auto path = CurrentDialogHost().AskSaveFileName();
    // A cancelled file dialog ends the export with nothing written.
    if (!path) return;
    const std::string error = ExportSiteList(*path, FAllSites);
    ShowErrorUnless(error, error.empty());
}

void MainWindow::ToolButton18Click() {
    const auto path = CurrentDialogHost().AskOpenFileName();
    if (!path) return;
    const std::string error = ImportSiteList(*path, FAllSites);
    // ShowErrorUnless returns the condition it was given, so a failed import stops here and the
    // list is redrawn only after a successful one.
    if (!ShowErrorUnless(error, error.empty())) return;
    ShowSelectedCategory();
}

// ---- Site list ----

void MainWindow::ShowCategorySites(const std::string& category) {
    FillCategorySites(FAllSites, FShownSites, category);
    SyncListViewCount(lvSiteList, FShownSites);
}

void MainWindow::ShowSelectedCategory() {
    // With no tree node selected, ItemOf gives null and the shown list is left as it was. The node
    // text is converted to code page 932 to match the catalogue's category names.
    if (const QTreeWidgetItem* node = ftBlogCategories->ItemOf(ftBlogCategories->SelectedId()))
        ShowCategorySites(ToCp932(node->text(0)));
}

int MainWindow::SelectedSiteRow() const {
    const QModelIndexList rows = lvSiteList->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    // Only the first selected row counts. An index at or past FShownSites' count is treated as no
    // selection: with 5 shown sites, row 5 gives -1.
    const int row = rows.first().row();
    return row < FShownSites.Count() ? row : -1;
}

void MainWindow::lvSiteListSelectItem(int row, bool selected) {
    // The editor is writable only while a site is selected, so nothing can be typed that has no
    // site to belong to.
    edPersonalPingList->setReadOnly(!selected);
    if (selected && row >= 0 && row < FShownSites.Count()) {
        const SiteRecord site = ParseSiteLine(FShownSites.GetView(row));
        edPersonalPingList->SetAllText(FromCp932(PersonalPingsText(FPersonalPings, site.Url)));
        lbEditURL->setText(FromCp932(site.Title));
    } else {
        edPersonalPingList->Clear();
        lbEditURL->setText(QStringLiteral("未選択"));
    }
    // Cleared after filling, so that merely showing a site's list is not taken as an edit to store
    // at the next focus loss.
    edPersonalPingList->document()->setModified(false);
}

void MainWindow::StorePersonalPings() {
    const int row = SelectedSiteRow();
    // Stores under the URL of the row selected now. With no selection the text is dropped, but the
    // flag is still cleared so it is not stored again later.
    if (row >= 0) {
        const SiteRecord site = ParseSiteLine(FShownSites.GetView(row));
        zq::StorePersonalPings(FPersonalPings, site.Url, ToCp932(edPersonalPingList->CrLfText()));
    }
    edPersonalPingList->document()->setModified(false);
}

void MainWindow::tbDeleteSiteClick() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    const SiteRecord site = ParseSiteLine(FShownSites.GetView(row));
    if (UserDeclines(DeleteSiteQuestion(site.Title))) return;
    // Removes the site and its personal pings by URL. The selection is then read again, since the
    // redraw may leave another row selected or none, and the editor follows it.
    DeleteSiteByUrl(FAllSites, FPersonalPings, site.Url);
    ShowSelectedCategory();
    const int now = SelectedSiteRow();
    lvSiteListSelectItem(now, now >= 0);
}

void MainWindow::HEADH1Click() {
    const int row = SelectedSiteRow();
    // No selection and a toggle that reports false both end in the same no-site message.
    const bool toggled = row >= 0 && ToggleHeadCheck(FAllSites, ParseSiteLine(FShownSites.GetView(row)).Url);
    if (!ShowErrorUnless(NoSiteSelectedMessage(), toggled)) return;
    ShowSelectedCategory();
}

void MainWindow::T1Click() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    const SiteRecord site = ParseSiteLine(FShownSites.GetView(row));
    edSiteURL->setText(FromCp932(site.Url));
    edSiteTitle->setText(FromCp932(site.Title));
    // The URL and the title are copied into the single-send fields before the tab switch and the
    // server selection run.
    pcMain->setCurrentWidget(tsSinglePingSendTab);
    tbPingSelectorClick();
}

void MainWindow::SendSelectedSite() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    const SiteRecord site = ParseSiteLine(FShownSites.GetView(row));
    if (UserDeclines(Sjis("選択したサイトでPing送信を開始します") + "\r\n\r\n[" + site.Title + "]")) return;
    // The servers are drawn using the page's spin box count. They are queued before StartSender,
    // so a sender already running takes them too, and the last-ping stamp is set afterwards.
    const std::string servers = GetPingTargets(site.Url, seAutoPingSelCount->value(), false);
    pcMain->setCurrentWidget(tsPingLogs);
    EnqueuePings(site.Url, site.Title, servers);
    StartSender();
    StampLastPing(site.Url);
}

void MainWindow::StampLastPing(const std::string& site_url) {
    // Redraws only when the stamp changed a catalogued site.
    if (zq::StampLastPing(FAllSites, site_url, NowStamp())) ShowSelectedCategory();
}

// ---- Category tree ----

void MainWindow::ftBlogCategoriesClick() {
    edPersonalPingList->Clear();
    edPersonalPingList->document()->setModified(false);
    ShowSelectedCategory();
    const int row = SelectedSiteRow();
    lvSiteListSelectItem(row, row >= 0);
}

void MainWindow::tbAddCategoryClick() {
    const auto typed =
        CurrentDialogHost().AskText(Sjis("カテゴリの追加"), Sjis("カテゴリ名を入力してください"), "");
    if (!typed) return;
    const AddCategoryResult added = AddCategory(FCatalogue.tree, *typed);
    if (!ShowErrorUnless(CategoryStatusMessage(added.status), added.status == CategoryStatus::Ok)) return;
    ftBlogCategories->ShowTree(FCatalogue.tree, added.id);
    ftBlogCategories->setFocus();
    ShowSelectedCategory();
}

void MainWindow::tbDeleteCategoryClick() {
    const int selected = ftBlogCategories->SelectedId();
    const CategoryStatus status = CheckCategoryDeletion(FCatalogue.tree, selected);
    if (!ShowErrorUnless(CategoryStatusMessage(status), status == CategoryStatus::Ok)) return;
    const CategoryNode* node = FCatalogue.tree.Find(selected);
    if (UserDeclines(DeleteCategoryQuestion(node->text))) return;
    // The tree then selects a neighbour, as a tree control does when its selected item goes.
    const int at = FCatalogue.tree.IndexOf(selected);
    DeleteCategory(FCatalogue.tree, FAllSites, selected);
    const auto& nodes = FCatalogue.tree.Nodes();
    const int next = nodes.empty() ? kNoNode : nodes[static_cast<size_t>(std::max(0, at - 1))].id;
    ftBlogCategories->ShowTree(FCatalogue.tree, next);
    ShowSelectedCategory();
}

void MainWindow::CategoryDropped(int dragged_id, int target_id) {
    const int moved = DropCategory(FCatalogue.tree, dragged_id, target_id);
    // kNoNode means nothing moved, so the tree is left as drawn; otherwise the moved node is
    // selected.
    if (moved == kNoNode) return;
    ftBlogCategories->ShowTree(FCatalogue.tree, moved);
    ftBlogCategories->setFocus();
}

void MainWindow::SiteDropped(int target_id) {
    // The dropped site is taken to be the list's selected row, moved to the target by category
    // name. The list is redrawn only when DropSite reports a change.
    const int row = SelectedSiteRow();
    const CategoryNode* target = FCatalogue.tree.Find(target_id);
    if (row < 0 || !target) return;
    if (DropSite(FAllSites, FShownSites.GetView(row), target->text)) ShowSelectedCategory();
}

}  // namespace zq
