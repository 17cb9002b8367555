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

#include "app/FastTree.h"
#include "app/editor_widget.h"
#include "app/list_view.h"
#include "app/qt_text.h"
#include "catalogue/site_record.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"

namespace zq {

void TForm1::SetUpCatalogueControls() {
    ftBlogCategories->SetModel(&FCatalogue.tree);
    ftBlogCategories->SetSiteList(lvSiteList);
    ftBlogCategories->ShowTree(FCatalogue.tree, kNoNode);
    connect(ftBlogCategories, &QTreeWidget::itemClicked, this, [this] { ftBlogCategoriesClick(); });
    connect(ftBlogCategories, &TFastTree::categoryDropped, this, &TForm1::CategoryDropped);
    connect(ftBlogCategories, &TFastTree::siteDropped, this, &TForm1::SiteDropped);

    lvSiteList->setDragEnabled(true);
    lvSiteList->setDragDropMode(QAbstractItemView::DragOnly);
    connect(lvSiteList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int row = SelectedSiteRow();
        lvSiteListSelectItem(row, row >= 0);
    });

    PopupMenu1 = new QMenu(lvSiteList);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    T1 = PopupMenu1->addAction(QStringLiteral("選択したサイトを単発送信モードに転送(&T)"), this,
                               &TForm1::T1Click);
    T2 = PopupMenu1->addAction(QStringLiteral("選択したサイトを修正(&M)"));
    // Editing a site belongs to the registration dialog, which this window does not have yet.
    T2->setEnabled(false);
    PopupMenu1->addSeparator();
    HEADH1 = PopupMenu1->addAction(QStringLiteral("HEADチェックのスキップのON/OFF(&H)"), this,
                                   &TForm1::HEADH1Click);
    lvSiteList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvSiteList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(lvSiteList->viewport()->mapToGlobal(at)); });

    edPersonalPingList->installEventFilter(this);

    connect(tbAddCategory, &QToolButton::clicked, this, &TForm1::tbAddCategoryClick);
    connect(tbDeleteCategory, &QToolButton::clicked, this, &TForm1::tbDeleteCategoryClick);
    connect(tbDeleteSite, &QToolButton::clicked, this, &TForm1::tbDeleteSiteClick);
    connect(ToolButton18, &QToolButton::clicked, this, &TForm1::ToolButton18Click);
    connect(ToolButton19, &QToolButton::clicked, this, &TForm1::ToolButton19Click);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // A pending edit of the personal ping list is stored when the editor loses the focus.
    if (watched == edPersonalPingList && event->type() == QEvent::FocusOut &&
        edPersonalPingList->document()->isModified())
        StorePersonalPings();
    return QMainWindow::eventFilter(watched, event);
}

// ---- Catalogue file ----

bool TForm1::LoadCatalogueFile() {
    bool tree_ok = true;
    if (!LoadCatalogue(CataloguePath(), FCatalogue, &tree_ok)) return false;
    edCommonPings->SetAllText(FromCp932(FCatalogue.common_pings));
    edSelectedPings->SetAllText(FromCp932(FCatalogue.selected_pings));
    ShowErrorUnless(TreeLoadErrorMessage(), tree_ok);
    return true;
}

bool TForm1::SaveCatalogueFile(std::string* error) {
    FCatalogue.common_pings = ToCp932(edCommonPings->CrLfText());
    FCatalogue.selected_pings = ToCp932(edSelectedPings->CrLfText());
    return SaveCatalogue(CataloguePath(), FCatalogue, error);
}

void TForm1::ToolButton19Click() {
    const auto path = CurrentDialogHost().AskSaveFileName();
    if (!path) return;
    const std::string error = ExportSiteList(*path, FAllSites);
    ShowErrorUnless(error, error.empty());
}

void TForm1::ToolButton18Click() {
    const auto path = CurrentDialogHost().AskOpenFileName();
    if (!path) return;
    const std::string error = ImportSiteList(*path, FAllSites);
    if (!ShowErrorUnless(error, error.empty())) return;
    ShowSelectedCategory();
}

// ---- Site list ----

void TForm1::ShowCategorySites(const std::string& category) {
    FillCategorySites(FAllSites, FShownSites, category);
    SyncListViewCount(lvSiteList, FShownSites);
}

void TForm1::ShowSelectedCategory() {
    if (const QTreeWidgetItem* node = ftBlogCategories->ItemOf(ftBlogCategories->SelectedId()))
        ShowCategorySites(ToCp932(node->text(0)));
}

int TForm1::SelectedSiteRow() const {
    const QModelIndexList rows = lvSiteList->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const int row = rows.first().row();
    return row < FShownSites.Count() ? row : -1;
}

void TForm1::lvSiteListSelectItem(int row, bool selected) {
    edPersonalPingList->setReadOnly(!selected);
    if (selected && row >= 0 && row < FShownSites.Count()) {
        const TZQBlogListRec site = ParseSiteLine(FShownSites.GetView(row));
        edPersonalPingList->SetAllText(FromCp932(PersonalPingsText(FPersonalPings, site.Url)));
        lbEditURL->setText(FromCp932(site.Title));
    } else {
        edPersonalPingList->Clear();
        lbEditURL->setText(QStringLiteral("未選択"));
    }
    edPersonalPingList->document()->setModified(false);
}

void TForm1::StorePersonalPings() {
    const int row = SelectedSiteRow();
    if (row >= 0) {
        const TZQBlogListRec site = ParseSiteLine(FShownSites.GetView(row));
        zq::StorePersonalPings(FPersonalPings, site.Url, ToCp932(edPersonalPingList->CrLfText()));
    }
    edPersonalPingList->document()->setModified(false);
}

void TForm1::tbDeleteSiteClick() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    const TZQBlogListRec site = ParseSiteLine(FShownSites.GetView(row));
    if (UserDeclines(DeleteSiteQuestion(site.Title))) return;
    DeleteSiteByUrl(FAllSites, FPersonalPings, site.Url);
    ShowSelectedCategory();
    const int now = SelectedSiteRow();
    lvSiteListSelectItem(now, now >= 0);
}

void TForm1::HEADH1Click() {
    const int row = SelectedSiteRow();
    const bool toggled = row >= 0 && ToggleHeadCheck(FAllSites, ParseSiteLine(FShownSites.GetView(row)).Url);
    if (!ShowErrorUnless(NoSiteSelectedMessage(), toggled)) return;
    ShowSelectedCategory();
}

void TForm1::T1Click() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    const TZQBlogListRec site = ParseSiteLine(FShownSites.GetView(row));
    edSiteURL->setText(FromCp932(site.Url));
    edSiteTitle->setText(FromCp932(site.Title));
    pcMain->setCurrentWidget(tsSinglePingSendTab);
    tbPingSelectorClick();
}

void TForm1::SendSelectedSite() {
    const int row = SelectedSiteRow();
    if (!ShowErrorUnless(NoSiteSelectedMessage(), row >= 0)) return;
    const TZQBlogListRec site = ParseSiteLine(FShownSites.GetView(row));
    if (UserDeclines(Sjis("選択したサイトでPing送信を開始します") + "\r\n\r\n[" + site.Title + "]")) return;
    const std::string servers = GetPingTargets(site.Url, seAutoPingSelCount->value(), false);
    pcMain->setCurrentWidget(tsPingLogs);
    EnqueuePings(site.Url, site.Title, servers);
    StartSender();
    StampLastPing(site.Url);
}

void TForm1::StampLastPing(const std::string& site_url) {
    if (zq::StampLastPing(FAllSites, site_url, NowStamp())) ShowSelectedCategory();
}

// ---- Category tree ----

void TForm1::ftBlogCategoriesClick() {
    edPersonalPingList->Clear();
    edPersonalPingList->document()->setModified(false);
    ShowSelectedCategory();
    const int row = SelectedSiteRow();
    lvSiteListSelectItem(row, row >= 0);
}

void TForm1::tbAddCategoryClick() {
    const auto typed =
        CurrentDialogHost().AskText(Sjis("カテゴリの追加"), Sjis("カテゴリ名を入力してください"), "");
    if (!typed) return;
    const AddCategoryResult added = AddCategory(FCatalogue.tree, *typed);
    if (!ShowErrorUnless(CategoryStatusMessage(added.status), added.status == CategoryStatus::Ok)) return;
    ftBlogCategories->ShowTree(FCatalogue.tree, added.id);
    ftBlogCategories->setFocus();
    ShowSelectedCategory();
}

void TForm1::tbDeleteCategoryClick() {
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

void TForm1::CategoryDropped(int dragged_id, int target_id) {
    const int moved = DropCategory(FCatalogue.tree, dragged_id, target_id);
    if (moved == kNoNode) return;
    ftBlogCategories->ShowTree(FCatalogue.tree, moved);
    ftBlogCategories->setFocus();
}

void TForm1::SiteDropped(int target_id) {
    const int row = SelectedSiteRow();
    const CategoryNode* target = FCatalogue.tree.Find(target_id);
    if (row < 0 || !target) return;
    if (DropSite(FAllSites, FShownSites.GetView(row), target->text)) ShowSelectedCategory();
}

}  // namespace zq
