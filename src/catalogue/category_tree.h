#pragma once

// The category tree: its nodes, its stored text form, and what the tree's commands and
// drag and drop do to it. The tree widget shows a CategoryTree and turns its events into
// the calls below; node ids tie the widget's items to the nodes.

#include <string>
#include <string_view>
#include <vector>

namespace zq {

class LightStrings;

struct CategoryNode {
    int id = 0;     // unique within its tree, kept while the node lives
    int depth = 0;  // 0 for a top-level node
    std::string text;
    // Indexes into the window's image list; -1 is no image.
    int image = 0;
    int selected_image = 0;
    int state_image = -1;
};

inline constexpr int kNoNode = -1;

// Nodes in depth-first pre-order: a node, then its subtree, then its next sibling. The
// depth of each node is at most one more than the depth of the node before it.
class CategoryTree final {
public:
    // The tree of a new installation: "すべてのサイト" (6, 7, -1) with the child "未分類"
    // (5, 0, -1).
    static CategoryTree Default();

    const std::vector<CategoryNode>& Nodes() const { return nodes_; }
    bool Empty() const { return nodes_.empty(); }
    // Position in Nodes(), or -1.
    int IndexOf(int id) const;
    const CategoryNode* Find(int id) const;
    CategoryNode* Find(int id);
    // The node at a position of Nodes(), to change its text or images; its depth must
    // stay as it is.
    CategoryNode& NodeAt(size_t index) { return nodes_[index]; }

    void Clear() { nodes_.clear(); }
    // A node made without image indexes has 0, 0, -1. The id of the new node is returned.
    int AddTopLevel(std::string_view text);
    // Appends a node at the end of the pre-order at depth, which may be at most one more
    // than the last node's depth (kNoNode otherwise).
    int Append(int depth, std::string_view text);
    int AddLastChild(int parent_id, std::string_view text);
    // The new node becomes the sibling just before the node sibling_id.
    int InsertBefore(int sibling_id, std::string_view text);
    // Removes the node with its subtree; false when there is no such node.
    bool Remove(int id);
    // Moves the node id with its subtree to position `at` of the nodes that remain once it
    // is taken out, at depth `depth`.
    void MoveSubtree(int id, size_t at, int depth);

private:
    size_t SubtreeEnd(size_t index) const;
    int Insert(size_t at, int depth, std::string_view text);

    std::vector<CategoryNode> nodes_;
    int next_id_ = 1;
};

// "I/O Error:ZQLoadTreeFromStrings": the tree text could not be read.
const std::string& TreeLoadErrorMessage();

// The image index line (three numbers per node in pre-order, each followed by a space),
// then one line per node: a TAB per level of depth, then the text. Every line ends with
// CR LF; an empty tree gives CR LF alone.
std::string SaveTreeToText(const CategoryTree& tree);
// Replaces the nodes by those of a tree text; an empty text leaves the tree as it is.
// False on a node line more than one level deeper than the node before it: the tree then
// keeps the nodes built so far, and the caller shows TreeLoadErrorMessage.
bool LoadTreeFromText(CategoryTree& tree, std::string_view text);

// Every node's text in pre-order, except the two system categories, each followed by
// CR LF: the category choices of the registration dialog.
std::string CategoryNamesText(const CategoryTree& tree);

bool IsSystemCategory(std::string_view text);

enum class CategoryStatus {
    Ok,
    EmptyName,       // "カテゴリ名が入力されていません"
    NameTaken,       // "既に同じ名前のカテゴリが設定されています"
    NoneSelected,    // "カテゴリが選択されていません"
    SystemCategory,  // "システムカテゴリは削除できません"
};
// The error box text of a status, in CP932; empty for Ok.
const std::string& CategoryStatusMessage(CategoryStatus status);

struct AddCategoryResult {
    CategoryStatus status = CategoryStatus::Ok;
    int id = kNoNode;  // the new node, to be selected
};
// Adds the name typed by the user as the last child of the first node (image 5,
// selected image 0), once it is trimmed of spaces and cleared of TABs and line breaks.
// Refused when nothing is left or when a node already has that text byte for byte.
AddCategoryResult AddCategory(CategoryTree& tree, std::string_view typed_name);

// Whether the selected node may be deleted (kNoNode: nothing selected).
CategoryStatus CheckCategoryDeletion(const CategoryTree& tree, int selected_id);
// The question before a category is deleted: "選択したカテゴリを削除しますか？", two
// CR LF pairs, " [", name, "]".
std::string DeleteCategoryQuestion(std::string_view name);
// Removes the node with its subtree and gives the sites of its category an empty
// Category. Call it after CheckCategoryDeletion gave Ok and the user agreed.
void DeleteCategory(CategoryTree& tree, LightStrings& all_sites, int id);

enum class DragSource { CategoryTree, SiteList, Other };
// Whether the node target_id accepts a drop from source. dragged_id is the tree's
// selected node, the one being dragged when the source is the tree itself.
bool AcceptsDrop(const CategoryTree& tree, DragSource source, int target_id, int dragged_id);

// Drops the category dragged_id onto target_id. It is taken out and put back, with image 5
// and selected image 0 and with its subcategories, just before the node that then follows
// the target in pre-order, as that node's sibling: right after a target without
// subcategories, first among the subcategories of one that has them. Onto "すべてのサイト"
// or onto the last node it goes last under the first node. Returns the moved node's id,
// to be selected, or kNoNode when nothing moved (dropped on itself or into its own
// subtree).
int DropCategory(CategoryTree& tree, int dragged_id, int target_id);

// Files the site of site_line (a line of the shown sites) under the category
// target_text: "未分類" empties its Category, "すべてのサイト" is refused. True when the
// site was found in all_sites and changed there; the caller then refreshes the view.
bool DropSite(LightStrings& all_sites, std::string_view site_line, std::string_view target_text);

}  // namespace zq
