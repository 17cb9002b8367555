/*
 * Shows the category model as a QTreeWidget and turns drags on it into signals. ShowTree rebuilds
 * every item from the model's depth-ordered node list and stores each node's id under a user role,
 * which IdOf and ItemOf read back. Each drag event is sorted by its source (this tree, the
 * registered site list or a direct child of it, anything else) and by the node under the cursor.
 * AcceptsDrop on the model decides; a drop emits categoryDropped or siteDropped and leaves the
 * model to the window.
 */
#include "app/category_tree_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QStyle>
#include <vector>

#include "app/qt_text.h"

namespace zq {
namespace {

// The item data role that carries each item's node id.
constexpr int kIdRole = Qt::UserRole;

}  // namespace

QIcon TreeImage(int index, const QStyle* style) {
    switch (index) {
        case 0:
            return style->standardIcon(QStyle::SP_DirOpenIcon);
        case 5:
            return style->standardIcon(QStyle::SP_DirIcon);
        case 6:
            return style->standardIcon(QStyle::SP_DriveHDIcon);
        case 7:
            return style->standardIcon(QStyle::SP_DriveNetIcon);
        default:
            return {};
    }
}

CategoryTreeView::CategoryTreeView(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setIndentation(19);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // The selection stays marked when the tree loses the focus.
    QPalette pal = palette();
    // Copies the active highlight colours into the inactive group, so the marked row looks the
    // same with or without focus.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    setPalette(pal);
}

void CategoryTreeView::ShowTree(const CategoryTree& tree, int selected_id) {
    tree_ = &tree;
    clear();
    // parents[d] is the last item placed at depth d; a node at depth d becomes a child of
    // parents[d-1].
    std::vector<QTreeWidgetItem*> parents;  // the last item of each depth
    for (const CategoryNode& node : tree.Nodes()) {
        auto* item = new QTreeWidgetItem(QStringList{FromCp932(node.text)});
        item->setData(0, kIdRole, node.id);
        QIcon icon;
        // The node's image goes in as the Normal mode and its selected image as the Selected mode
        // of one QIcon, pixmap by pixmap for every size. An index TreeImage has no picture for
        // adds nothing.
        for (const auto& [index, mode] :
             {std::pair{node.image, QIcon::Normal}, {node.selected_image, QIcon::Selected}}) {
            const QIcon image = TreeImage(index, style());
            for (const QSize& size : image.availableSizes()) icon.addPixmap(image.pixmap(size), mode);
        }
        item->setIcon(0, icon);
        const auto depth = static_cast<size_t>(node.depth);
        // Depths 0,1,1,2 for A,B,C,D: A is top level and parents is [A]. B and C become children
        // of A, leaving [A,C], and D becomes a child of C. A depth deeper than one past the last
        // puts the item at top level.
        if (depth == 0 || depth > parents.size())
            addTopLevelItem(item);
        else
            parents[depth - 1]->addChild(item);
        // Drops deeper entries, so a later node cannot attach to an item of a closed branch.
        parents.resize(depth);
        parents.push_back(item);
    }
    expandAll();
    // ItemOf gives null for kNoNode or an id not in the tree, and then nothing is selected.
    if (QTreeWidgetItem* selected = ItemOf(selected_id)) setCurrentItem(selected);
}

int CategoryTreeView::IdOf(const QTreeWidgetItem* item) const {
    return item ? item->data(0, kIdRole).toInt() : kNoNode;
}

QTreeWidgetItem* CategoryTreeView::ItemOf(int id) const {
    if (id == kNoNode) return nullptr;
    // Walks every item depth first, so the cost grows with the tree. The const_cast only lets the
    // iterator take the tree; it reads ids and changes nothing.
    for (QTreeWidgetItemIterator it(const_cast<CategoryTreeView*>(this)); *it; ++it)
        if (IdOf(*it) == id) return *it;
    return nullptr;
}

int CategoryTreeView::SelectedId() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // In single selection there is at most one selected item; none gives kNoNode.
    return selected.isEmpty() ? kNoNode : IdOf(selected.first());
}

bool CategoryTreeView::CanDrop(DragSource source, int target_id) const {
    // False while no model has been given.
    return tree_ && AcceptsDrop(*tree_, source, target_id, SelectedId());
}

DragSource CategoryTreeView::SourceOf(const QDropEvent* event) const {
    const QObject* source = event->source();
    if (source == this) return DragSource::CategoryTree;
    // A drag out of the site list may name the list itself or a direct child of it as its source;
    // both count as the site list.
    if (source && site_list_ && (source == site_list_ || source->parent() == site_list_))
        return DragSource::SiteList;
    return DragSource::Other;
}

int CategoryTreeView::TargetOf(const QDropEvent* event) const {
    // Empty space under the cursor gives a null item, which IdOf turns into kNoNode.
    return IdOf(itemAt(event->position().toPoint()));
}

void CategoryTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // Entering filters by source only; the target is judged in dragMoveEvent as the cursor moves.
    if (SourceOf(event) == DragSource::Other) {
        event->ignore();
        return;
    }
    event->accept();
}

void CategoryTreeView::dragMoveEvent(QDragMoveEvent* event) {
    if (CanDrop(SourceOf(event), TargetOf(event))) {
        // Copy, never move: a move would make the dragging view remove its own rows.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CategoryTreeView::dropEvent(QDropEvent* event) {
    const DragSource source = SourceOf(event);
    const int target = TargetOf(event);
    // Asked again at the drop, since the model or selection may have changed since the last move.
    if (!CanDrop(source, target)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // A category drag is reported as the selected category, the item the tree drags from.
    if (source == DragSource::CategoryTree)
        emit categoryDropped(SelectedId(), target);
    else
        emit siteDropped(target);
}

}  // namespace zq
