#include "catalogue/category_tree.h"

#include <charconv>
#include <utility>

#include "catalogue/site_record.h"
#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"

namespace zq {
namespace {

constexpr int kCategoryImage = 5;
constexpr int kCategorySelectedImage = 0;

// A token of the image index line: a decimal integer, or -1 when it is empty or not a
// number that fits.
int ReadImageIndex(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (token.empty() || error != std::errc() || end != token.data() + token.size()) return -1;
    return value;
}

// CutToken(rest, " ") on a view: the text up to the first space at a character start,
// which is dropped with it; the whole rest when there is none.
std::string_view NextImageToken(std::string_view& rest) {
    for (size_t i = 0; i < rest.size(); i += IsLeadByte(rest[i]) && i + 1 < rest.size() ? 2 : 1) {
        if (rest[i] == ' ') {
            const std::string_view token = rest.substr(0, i);
            rest.remove_prefix(i + 1);
            return token;
        }
    }
    return std::exchange(rest, std::string_view());
}

// The depth of a node line is its count of leading TABs and spaces.
size_t IndentOf(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && (line[n] == '\t' || line[n] == ' ')) ++n;
    return n;
}

void MarkAsCategory(CategoryNode& node) {
    node.image = kCategoryImage;
    node.selected_image = kCategorySelectedImage;
}

}  // namespace

CategoryTree CategoryTree::Default() {
    CategoryTree tree;
    CategoryNode& root = *tree.Find(tree.AddTopLevel(AllSitesCategory()));
    root.image = 6;
    root.selected_image = 7;
    MarkAsCategory(*tree.Find(tree.AddLastChild(root.id, UncategorisedCategory())));
    return tree;
}

int CategoryTree::IndexOf(int id) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].id == id) return static_cast<int>(i);
    return -1;
}

const CategoryNode* CategoryTree::Find(int id) const {
    const int i = IndexOf(id);
    return i < 0 ? nullptr : &nodes_[static_cast<size_t>(i)];
}

CategoryNode* CategoryTree::Find(int id) {
    const int i = IndexOf(id);
    return i < 0 ? nullptr : &nodes_[static_cast<size_t>(i)];
}

size_t CategoryTree::SubtreeEnd(size_t index) const {
    size_t end = index + 1;
    while (end < nodes_.size() && nodes_[end].depth > nodes_[index].depth) ++end;
    return end;
}

int CategoryTree::Insert(size_t at, int depth, std::string_view text) {
    CategoryNode node;
    node.id = next_id_++;
    node.depth = depth;
    node.text = text;
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
    return nodes_[at].id;
}

int CategoryTree::AddTopLevel(std::string_view text) {
    return Insert(nodes_.size(), 0, text);
}

int CategoryTree::Append(int depth, std::string_view text) {
    const int deepest = nodes_.empty() ? 0 : nodes_.back().depth + 1;
    if (depth < 0 || depth > deepest) return kNoNode;
    return Insert(nodes_.size(), depth, text);
}

int CategoryTree::AddLastChild(int parent_id, std::string_view text) {
    const int parent = IndexOf(parent_id);
    if (parent < 0) return kNoNode;
    const size_t p = static_cast<size_t>(parent);
    return Insert(SubtreeEnd(p), nodes_[p].depth + 1, text);
}

int CategoryTree::InsertBefore(int sibling_id, std::string_view text) {
    const int sibling = IndexOf(sibling_id);
    if (sibling < 0) return kNoNode;
    const size_t s = static_cast<size_t>(sibling);
    return Insert(s, nodes_[s].depth, text);
}

bool CategoryTree::Remove(int id) {
    const int index = IndexOf(id);
    if (index < 0) return false;
    const size_t i = static_cast<size_t>(index);
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i),
                 nodes_.begin() + static_cast<std::ptrdiff_t>(SubtreeEnd(i)));
    return true;
}

void CategoryTree::MoveSubtree(int id, size_t at, int depth) {
    const int index = IndexOf(id);
    if (index < 0) return;
    const size_t i = static_cast<size_t>(index);
    const auto first = nodes_.begin() + static_cast<std::ptrdiff_t>(i);
    const auto last = nodes_.begin() + static_cast<std::ptrdiff_t>(SubtreeEnd(i));
    std::vector<CategoryNode> moved(std::make_move_iterator(first), std::make_move_iterator(last));
    nodes_.erase(first, last);
    const int shift = depth - moved.front().depth;
    for (CategoryNode& node : moved) node.depth += shift;
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(moved.begin()),
                  std::make_move_iterator(moved.end()));
}

const std::string& TreeLoadErrorMessage() {
    static const std::string message = "I/O Error:ZQLoadTreeFromStrings";
    return message;
}

std::string SaveTreeToText(const CategoryTree& tree) {
    std::string images;
    std::string node_lines;
    for (const CategoryNode& node : tree.Nodes()) {
        images += std::to_string(node.image) + " " + std::to_string(node.selected_image) + " " +
                  std::to_string(node.state_image) + " ";
        node_lines.append(static_cast<size_t>(node.depth), '\t').append(node.text).append("\r\n");
    }
    // Read back as lines, the way a text list reads them, so that a text holding a line
    // break is stored as the lines it will be read as.
    LightStrings lines("=");
    lines.SetText(node_lines);
    lines.Insert(0, images);
    return lines.GetText();
}

bool LoadTreeFromText(CategoryTree& tree, std::string_view text) {
    if (text.empty()) return true;
    LightStrings lines("=");
    lines.SetText(text);
    std::string images = lines.Get(0);
    lines.Delete(0);

    tree.Clear();
    int previous_depth = 0;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string_view line = lines.GetView(i);
        const size_t indent = IndentOf(line);
        const std::string_view name = line.substr(indent);
        if (tree.Empty()) {
            // The first line is a top-level node whatever its indent.
            tree.AddTopLevel(name);
            previous_depth = 0;
            continue;
        }
        if (indent > static_cast<size_t>(previous_depth) + 1) return false;
        // Nodes are built in pre-order, so a node of a given depth always goes at the
        // end: after the previous node (its sibling or first child), or after the other
        // children of the ancestor whose sibling it is.
        previous_depth = static_cast<int>(indent);
        tree.Append(previous_depth, name);
    }

    // The image line is read with a cursor and the nodes by position: cutting tokens off
    // the front of the line and finding each node by its id took time in the square of
    // the node count.
    std::string_view rest = images;
    for (size_t i = 0; i < tree.Nodes().size() && !rest.empty(); ++i) {
        CategoryNode& node = tree.NodeAt(i);
        node.image = ReadImageIndex(NextImageToken(rest));
        node.selected_image = ReadImageIndex(NextImageToken(rest));
        node.state_image = ReadImageIndex(NextImageToken(rest));
    }
    return true;
}

std::string CategoryNamesText(const CategoryTree& tree) {
    std::string names;
    for (const CategoryNode& node : tree.Nodes())
        if (!IsSystemCategory(node.text)) names.append(node.text).append("\r\n");
    return names;
}

bool IsSystemCategory(std::string_view text) {
    return text == AllSitesCategory() || text == UncategorisedCategory();
}

const std::string& CategoryStatusMessage(CategoryStatus status) {
    static const std::string none;
    static const std::string empty_name = Sjis("カテゴリ名が入力されていません");
    static const std::string name_taken = Sjis("既に同じ名前のカテゴリが設定されています");
    static const std::string none_selected = Sjis("カテゴリが選択されていません");
    static const std::string system_category = Sjis("システムカテゴリは削除できません");
    switch (status) {
        case CategoryStatus::Ok:
            return none;
        case CategoryStatus::EmptyName:
            return empty_name;
        case CategoryStatus::NameTaken:
            return name_taken;
        case CategoryStatus::NoneSelected:
            return none_selected;
        case CategoryStatus::SystemCategory:
            return system_category;
    }
    return none;
}

AddCategoryResult AddCategory(CategoryTree& tree, std::string_view typed_name) {
    const std::string name = ReplaceAll(ReplaceAll(TrimWide(typed_name), "\t", ""), "\r\n", "");
    if (name.empty()) return {CategoryStatus::EmptyName, kNoNode};
    for (const CategoryNode& node : tree.Nodes())
        if (node.text == name) return {CategoryStatus::NameTaken, kNoNode};
    // Without a first node the category becomes a top-level node of its own.
    const int id = tree.Empty() ? tree.AddTopLevel(name) : tree.AddLastChild(tree.Nodes().front().id, name);
    MarkAsCategory(*tree.Find(id));
    return {CategoryStatus::Ok, id};
}

CategoryStatus CheckCategoryDeletion(const CategoryTree& tree, int selected_id) {
    const CategoryNode* node = tree.Find(selected_id);
    if (!node) return CategoryStatus::NoneSelected;
    if (IsSystemCategory(node->text)) return CategoryStatus::SystemCategory;
    return CategoryStatus::Ok;
}

std::string DeleteCategoryQuestion(std::string_view name) {
    static const std::string question = Sjis("選択したカテゴリを削除しますか？");
    return question + "\r\n\r\n [" + std::string(name) + "]";
}

void DeleteCategory(CategoryTree& tree, LightStrings& all_sites, int id) {
    const CategoryNode* node = tree.Find(id);
    if (!node) return;
    const std::string name = node->text;
    tree.Remove(id);
    UncategoriseSites(all_sites, name);
}

bool AcceptsDrop(const CategoryTree& tree, DragSource source, int target_id, int dragged_id) {
    const CategoryNode* target = tree.Find(target_id);
    if (!target) return false;
    switch (source) {
        case DragSource::SiteList:
            return target->text != AllSitesCategory();
        case DragSource::CategoryTree: {
            const CategoryNode* dragged = tree.Find(dragged_id);
            return dragged && !IsSystemCategory(dragged->text);
        }
        case DragSource::Other:
            return false;
    }
    return false;
}

int DropCategory(CategoryTree& tree, int dragged_id, int target_id) {
    const int dragged_index = tree.IndexOf(dragged_id);
    const int target_index = tree.IndexOf(target_id);
    if (dragged_index < 0 || target_index < 0 || dragged_id == target_id) return kNoNode;
    const auto& nodes = tree.Nodes();
    const size_t d = static_cast<size_t>(dragged_index);
    size_t dragged_end = d + 1;
    while (dragged_end < nodes.size() && nodes[dragged_end].depth > nodes[d].depth) ++dragged_end;
    const size_t t = static_cast<size_t>(target_index);
    // A node dropped into its own subtree would take its target away with it.
    if (t > d && t < dragged_end) return kNoNode;

    // Positions among the nodes left once the dragged subtree is out.
    const size_t moved = dragged_end - d;
    const size_t target = t > d ? t - moved : t;
    const size_t remaining = nodes.size() - moved;
    auto node_at = [&](size_t i) -> const CategoryNode& { return nodes[i < d ? i : i + moved]; };
    size_t at = remaining;
    int depth = 0;
    const bool onto_root = node_at(target).text == AllSitesCategory();
    if (!onto_root && target + 1 < remaining) {
        // Just before the node that follows the target in pre-order, as its sibling.
        at = target + 1;
        depth = node_at(at).depth;
    } else {
        // The last child of the first node.
        at = 1;
        while (at < remaining && node_at(at).depth > node_at(0).depth) ++at;
        depth = node_at(0).depth + 1;
    }
    tree.MoveSubtree(dragged_id, at, depth);
    CategoryNode& node = *tree.Find(dragged_id);
    MarkAsCategory(node);
    node.state_image = -1;
    return dragged_id;
}

bool DropSite(LightStrings& all_sites, std::string_view site_line, std::string_view target_text) {
    if (target_text == AllSitesCategory()) return false;
    SiteRecord record = ParseSiteLine(site_line);
    record.Category = target_text == UncategorisedCategory() ? std::string() : std::string(target_text);
    const int index = IndexOfSiteUrl(all_sites, record.Url);
    if (index < 0) return false;
    all_sites.Put(index, FormatSiteLine(record));
    return true;
}

}  // namespace zq
