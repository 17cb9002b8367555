#pragma once

#include <QTreeWidget>

#include "catalogue/category_tree.h"

namespace zq {

// The category tree control: shows a CategoryTree, every item carrying its node's id and
// its image, selected image and state image. Categories are moved by dragging them on the
// tree, and sites filed by dropping rows of the site list on a category; the window makes
// the change in the model and shows the tree again.
class CategoryTreeView final : public QTreeWidget {
    Q_OBJECT
public:
    explicit CategoryTreeView(QWidget* parent = nullptr);

    // Rebuilds the items from tree, expands them all and selects selected_id (none for
    // kNoNode).
    void ShowTree(const CategoryTree& tree, int selected_id);
    int IdOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(int id) const;
    int SelectedId() const;

    // The site list whose rows may be dropped here.
    void SetSiteList(QWidget* site_list) { site_list_ = site_list; }

    // The model the tree shows; AcceptsDrop asks it.
    void SetModel(const CategoryTree* tree) { tree_ = tree; }
    // Whether a drop from source onto the node target_id would be taken.
    bool CanDrop(DragSource source, int target_id) const;

signals:
    void categoryDropped(int dragged_id, int target_id);
    void siteDropped(int target_id);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    DragSource SourceOf(const QDropEvent* event) const;
    int TargetOf(const QDropEvent* event) const;

    const CategoryTree* tree_ = nullptr;
    QWidget* site_list_ = nullptr;
};

// The picture of an image index of the tree: 5 a category, 0 the selected category, 6 and
// 7 the root ("すべてのサイト") unselected and selected; any other index none.
QIcon TreeImage(int index, const QStyle* style);

}  // namespace zq
