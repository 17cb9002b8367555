/*
 * Tests the category tree as data: the default tree, its text form loaded and saved, adding and
 * deleting categories, and dragging categories and sites onto nodes. The text form is one line of
 * image numbers, three per node in node order, followed by one line per node whose indent gives
 * its depth. The helpers turn a tree into plain Node values or texts in node order, dropping ids,
 * so expectations can be written as literals. Ids are looked up by text with IdOf only where an
 * operation needs one.
 */
#include "catalogue/category_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/site_record.h"
#include "core/text/light_strings.h"
#include "platform/code_page.h"

namespace zq {
namespace {

// A node as the tests write it: depth, text and the three image indexes.
struct Node {
    // 0 for a top-level node; each level deeper is one more indent character in the text form.
    int depth;
    std::string text;
    int image;
    int selected_image;
    int state_image;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of nodes.
    bool operator==(const Node&) const = default;
};

// Lets gtest print nodes on failure; names are converted from CP932 so that Japanese names can be
// read in the output.
void PrintTo(const Node& n, std::ostream* os) {
    *os << "{" << n.depth << ", \"" << Cp932ToUtf8(n.text) << "\", " << n.image << ", " << n.selected_image
        << ", " << n.state_image << "}";
}

using Nodes = std::vector<Node>;

// Copies the nodes in tree order, leaving out each node's id, so expectations do not depend on
// which ids were handed out.
Nodes NodesOf(const CategoryTree& tree) {
    Nodes nodes;
    for (const CategoryNode& n : tree.Nodes())
        nodes.push_back({n.depth, n.text, n.image, n.selected_image, n.state_image});
    return nodes;
}

std::vector<std::string> TextsOf(const CategoryTree& tree) {
    std::vector<std::string> texts;
    for (const CategoryNode& n : tree.Nodes()) texts.push_back(n.text);
    return texts;
}

// Gives the id of the first node whose text matches, or kNoNode when no node has that text.
int IdOf(const CategoryTree& tree, std::string_view text) {
    for (const CategoryNode& n : tree.Nodes())
        if (n.text == text) return n.id;
    return kNoNode;
}

const std::string kAll = Sjis("すべてのサイト");
const std::string kUncategorised = Sjis("未分類");
// In the numbers line each value is followed by a space: "6 7 -1" for the root and "5 0 -1" for
// the uncategorised node. The names follow, with one TAB for each level of depth.
const std::string kDefaultTreeText = "6 7 -1 5 0 -1 \r\n" + kAll + "\r\n\t" + kUncategorised + "\r\n";

// The default tree with user categories under the root.
CategoryTree TreeWith(const std::vector<std::string>& categories) {
    // Each added name must be accepted, so a typo in a test's setup fails here rather than later.
    CategoryTree tree = CategoryTree::Default();
    for (const auto& name : categories) EXPECT_EQ(AddCategory(tree, name).status, CategoryStatus::Ok);
    return tree;
}

TEST(CategoryTree, DefaultTreeText) {
    const CategoryTree tree = CategoryTree::Default();
    EXPECT_EQ(NodesOf(tree), (Nodes{{0, kAll, 6, 7, -1}, {1, kUncategorised, 5, 0, -1}}));
    EXPECT_EQ(SaveTreeToText(tree), kDefaultTreeText);
    // A tree with no nodes still saves its numbers line, which is then empty, so the text is just
    // one line end.
    EXPECT_EQ(SaveTreeToText(CategoryTree()), "\r\n");
}

TEST(CategoryTree, LoadTreeFromText) {
    // Every case loads into the default tree, so each expectation also shows that a non-empty text
    // replaces the default nodes. Missing or unreadable numbers follow the worked rows: "1  x
    // 2147483648 +4 -2" splits at single spaces into 1, empty, x, 2147483648, +4 and -2. A takes 1
    // -1 -1 and B takes -1 4 -2, so empty, non-numeric and out-of-range tokens read as -1 and a
    // leading plus is accepted. A node with no numbers at all gets 0 0 -1.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        Nodes nodes;
    } const cases[] = {
        {"default tree", kDefaultTreeText, true, {{0, kAll, 6, 7, -1}, {1, kUncategorised, 5, 0, -1}}},
        {"second node's numbers left out",
         "6 7 -1 \r\n" + kAll + "\r\n\t" + kUncategorised + "\r\n",
         true,
         {{0, kAll, 6, 7, -1}, {1, kUncategorised, 0, 0, -1}}},
        {"line ends in the middle of a node's numbers",
         "6 7 -1 5\r\nA\r\n\tB\r\n",
         true,
         {{0, "A", 6, 7, -1}, {1, "B", 5, -1, -1}}},
        {"numbers left over are ignored", "1 2 3 4 5 6 7 8 9\r\nA\r\n", true, {{0, "A", 1, 2, 3}}},
        {"empty and invalid numbers",
         "1  x 2147483648 +4 -2\r\nA\r\n\tB\r\n",
         true,
         {{0, "A", 1, -1, -1}, {1, "B", -1, 4, -2}}},
        {"no image line numbers at all", "\r\nA\r\n\tB\r\n", true, {{0, "A", 0, 0, -1}, {1, "B", 0, 0, -1}}},
        {"spaces indent, and are not part of the name",
         "\r\nA\r\n B\r\n C\r\n \tD\r\n",
         true,
         {{0, "A", 0, 0, -1}, {1, "B", 0, 0, -1}, {1, "C", 0, 0, -1}, {2, "D", 0, 0, -1}}},
        {"first line is top-level whatever its indent",
         "\r\n\t\tA\r\n\tB\r\n",
         true,
         {{0, "A", 0, 0, -1}, {1, "B", 0, 0, -1}}},
        {"back up two levels, then a second top-level node",
         "\r\nA\r\n\tB\r\n\t\tC\r\n\tD\r\nE\r\n\tF\r\n",
         true,
         {{0, "A", 0, 0, -1},
          {1, "B", 0, 0, -1},
          {2, "C", 0, 0, -1},
          {1, "D", 0, 0, -1},
          {0, "E", 0, 0, -1},
          {1, "F", 0, 0, -1}}},
        {"image line only: no nodes", "6 7 -1 ", true, {}},
        // Two levels deeper than the node before: an error, and the nodes built before it
        // stay, with the indexes of new nodes.
        {"jump of two levels",
         "6 7 -1 5 0 -1 1 1 1\r\nA\r\n\tB\r\n\t\t\tC\r\n\tD\r\n",
         false,
         {{0, "A", 0, 0, -1}, {1, "B", 0, 0, -1}}},
        {"jump of two levels after the first line", "\r\nA\r\n\t\tB\r\n", false, {{0, "A", 0, 0, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CategoryTree tree = CategoryTree::Default();
        EXPECT_EQ(LoadTreeFromText(tree, c.text), c.ok);
        EXPECT_EQ(NodesOf(tree), c.nodes);
    }
}

TEST(CategoryTree, EmptyTextLeavesTheTreeUnchanged) {
    CategoryTree tree = TreeWith({"Foo"});
    // Empty text reports success and keeps the tree, unlike "6 7 -1 ", which leaves no nodes.
    EXPECT_TRUE(LoadTreeFromText(tree, ""));
    EXPECT_EQ(TextsOf(tree), (std::vector<std::string>{kAll, kUncategorised, "Foo"}));
}

TEST(CategoryTree, SavedTextLoadsBackTheSameTree) {
    CategoryTree tree;
    // Append(depth, text) adds at the end of the node list, so this builds R, a child, a
    // grandchild, another child, then a second top-level node.
    tree.Append(0, "R");
    tree.Append(1, Sjis("ソフト"));
    tree.Append(2, "deep");
    tree.Append(1, "x y");
    tree.Append(0, "second root");
    // Find gives the node by id; state image 3 appears as the third node's "0 0 3" in the saved
    // numbers.
    tree.Find(IdOf(tree, "deep"))->state_image = 3;
    const std::string text = SaveTreeToText(tree);
    // Appended nodes carry 0 0 -1, and a space inside a name is kept as part of the name.
    EXPECT_EQ(text, "0 0 -1 0 0 -1 0 0 3 0 0 -1 0 0 -1 \r\nR\r\n\t" + Sjis("ソフト") +
                        "\r\n\t\tdeep\r\n\tx y\r\nsecond root\r\n");
    CategoryTree loaded = CategoryTree::Default();
    EXPECT_TRUE(LoadTreeFromText(loaded, text));
    EXPECT_EQ(NodesOf(loaded), NodesOf(tree));
}

TEST(CategoryTree, CategoryNamesText) {
    EXPECT_EQ(CategoryNamesText(CategoryTree::Default()), "");
    // Only user categories are listed, each followed by CR LF; the default tree, having only its
    // two system nodes, gives an empty text.
    EXPECT_EQ(CategoryNamesText(TreeWith({"Foo", Sjis("日記")})), "Foo\r\n" + Sjis("日記") + "\r\n");
}

TEST(CategoryTree, AddCategory) {
    struct Case {
        const char* name;
        std::string typed;
        CategoryStatus status;
        // Node texts in tree order once the case's AddCategory call has run, whether or not it was
        // accepted.
        std::vector<std::string> texts;  // after the call
    } const cases[] = {
        {"trimmed, TAB removed", "  Foo\t", CategoryStatus::Ok, {kAll, kUncategorised, "Bar", "Foo"}},
        {"ideographic spaces trimmed, CR LF removed",
         Sjis("　Foo\r\n2　"),
         CategoryStatus::Ok,
         {kAll, kUncategorised, "Bar", "Foo2"}},
        {"same name", "Bar", CategoryStatus::NameTaken, {kAll, kUncategorised, "Bar"}},
        {"same name once trimmed", " Bar\t", CategoryStatus::NameTaken, {kAll, kUncategorised, "Bar"}},
        {"other letter case is another name",
         "bar",
         CategoryStatus::Ok,
         {kAll, kUncategorised, "Bar", "bar"}},
        {"system name", kUncategorised, CategoryStatus::NameTaken, {kAll, kUncategorised, "Bar"}},
        {"empty", "", CategoryStatus::EmptyName, {kAll, kUncategorised, "Bar"}},
        {"only spaces, TABs and line breaks",
         Sjis(" 　\t\r\n "),
         CategoryStatus::EmptyName,
         {kAll, kUncategorised, "Bar"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the default tree with "Bar" already added, so a refused name
        // leaves exactly those three texts.
        CategoryTree tree = TreeWith({"Bar"});
        const AddCategoryResult result = AddCategory(tree, c.typed);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(TextsOf(tree), c.texts);
        // An accepted category is a depth-1 node with the images 5 0 -1 that the uncategorised
        // node has, and the id returned is that node's.
        if (c.status == CategoryStatus::Ok) {
            EXPECT_EQ(NodesOf(tree).back(), (Node{1, c.texts.back(), 5, 0, -1}));
            EXPECT_EQ(result.id, tree.Nodes().back().id);
        }
    }
    // Added as the last child of the root, after any subcategory of the last category.
    CategoryTree tree;
    tree.Append(0, "R");
    tree.Append(1, "A");
    tree.Append(2, "A1");
    tree.Append(0, "R2");
    AddCategory(tree, "B");
    // B lands after A1 and before R2, which ends the first top-level node's subtree.
    EXPECT_EQ(TextsOf(tree), (std::vector<std::string>{"R", "A", "A1", "B", "R2"}));
    // Without any node the category becomes the first one.
    CategoryTree empty;
    AddCategory(empty, "B");
    // The new node is top-level here, but it still takes the images 5 0 -1.
    EXPECT_EQ(NodesOf(empty), (Nodes{{0, "B", 5, 0, -1}}));
}

TEST(CategoryTree, StatusMessages) {
    // Ok has no message; the other statuses map to fixed Shift JIS texts.
    EXPECT_EQ(CategoryStatusMessage(CategoryStatus::Ok), "");
    EXPECT_EQ(CategoryStatusMessage(CategoryStatus::EmptyName), Sjis("カテゴリ名が入力されていません"));
    EXPECT_EQ(CategoryStatusMessage(CategoryStatus::NameTaken),
              Sjis("既に同じ名前のカテゴリが設定されています"));
    EXPECT_EQ(CategoryStatusMessage(CategoryStatus::NoneSelected), Sjis("カテゴリが選択されていません"));
    EXPECT_EQ(CategoryStatusMessage(CategoryStatus::SystemCategory),
              Sjis("システムカテゴリは削除できません"));
    // The question puts the name in square brackets after a blank line.
    EXPECT_EQ(DeleteCategoryQuestion("Foo"), Sjis("選択したカテゴリを削除しますか？\r\n\r\n [Foo]"));
}

TEST(CategoryTree, DeleteCategory) {
    CategoryTree tree = TreeWith({"Foo", "Bar"});
    // kNoNode stands for no selected node; both system nodes are refused, while a user category
    // may be deleted.
    EXPECT_EQ(CheckCategoryDeletion(tree, kNoNode), CategoryStatus::NoneSelected);
    EXPECT_EQ(CheckCategoryDeletion(tree, IdOf(tree, kAll)), CategoryStatus::SystemCategory);
    EXPECT_EQ(CheckCategoryDeletion(tree, IdOf(tree, kUncategorised)), CategoryStatus::SystemCategory);
    EXPECT_EQ(CheckCategoryDeletion(tree, IdOf(tree, "Foo")), CategoryStatus::Ok);

    LightStrings all_sites("\t");
    all_sites.Add("1\thttp://1/\t\t\t\tFoo\t\t\t");
    all_sites.Add("2\thttp://2/\t\t\t\tBar\t\t\t");
    // This line stops after the category field, with none of the trailing empty fields.
    all_sites.Add("3\thttp://3/\t\t\t\tFoo");
    // Removes Foo from the tree and clears the category of every site filed under it.
    DeleteCategory(tree, all_sites, IdOf(tree, "Foo"));
    EXPECT_EQ(TextsOf(tree), (std::vector<std::string>{kAll, kUncategorised, "Bar"}));
    LightStrings shown("\t");
    // Sites 1 and 3 now show as uncategorised, and each shown line comes back with every field, so
    // the short third line gains trailing TABs.
    FillCategorySites(all_sites, shown, kUncategorised);
    ASSERT_EQ(shown.Count(), 2);
    EXPECT_EQ(shown.Get(0), "1\thttp://1/\t\t\t\t\t\t\t");
    EXPECT_EQ(shown.Get(1), "3\thttp://3/\t\t\t\t\t\t\t");
    FillCategorySites(all_sites, shown, "Foo");
    EXPECT_EQ(shown.Count(), 0);
    // Bar's site keeps its category.
    EXPECT_EQ(all_sites.Get(1), "2\thttp://2/\t\t\t\tBar\t\t\t");
}

TEST(CategoryTree, DragOverAcceptance) {
    // AcceptsDrop takes the tree, where the drag came from, the node under the point and the
    // dragged node. Dragging from the tree needs a user category as the dragged node and any node
    // as the target, itself included. Dragging from the site list ignores the dragged node and
    // needs a target other than the root. Any other source is always refused.
    const CategoryTree tree = TreeWith({"A"});
    const int all = IdOf(tree, kAll);
    const int uncategorised = IdOf(tree, kUncategorised);
    const int a = IdOf(tree, "A");
    struct Case {
        const char* name;
        DragSource source;
        int target;
        int dragged;
        bool accepted;
    } const cases[] = {
        {"category onto category", DragSource::CategoryTree, uncategorised, a, true},
        {"category onto the root", DragSource::CategoryTree, all, a, true},
        {"category onto itself", DragSource::CategoryTree, a, a, true},
        {"dragging the root", DragSource::CategoryTree, a, all, false},
        {"dragging uncategorised", DragSource::CategoryTree, a, uncategorised, false},
        {"tree without a selected node", DragSource::CategoryTree, a, kNoNode, false},
        {"no node under the point", DragSource::CategoryTree, kNoNode, a, false},
        {"site onto category", DragSource::SiteList, a, kNoNode, true},
        {"site onto uncategorised", DragSource::SiteList, uncategorised, all, true},
        {"site onto the root", DragSource::SiteList, all, a, false},
        {"site onto no node", DragSource::SiteList, kNoNode, a, false},
        {"other source", DragSource::Other, a, a, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AcceptsDrop(tree, c.source, c.target, c.dragged), c.accepted);
    }
}

// The three categories sit at depth 1 after the two system nodes. A dropped category lands just
// after its target, or last when dropped on the root. A node dropped onto itself is not moved.
TEST(CategoryTree, DropCategory) {
    using Texts = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string dragged;
        std::string target;
        Texts texts;
        bool moved;
    } const cases[] = {
        {"A onto B lands after B", "A", "B", {kAll, kUncategorised, "B", "A", "C"}, true},
        {"C onto B: removed and appended again", "C", "B", {kAll, kUncategorised, "A", "B", "C"}, true},
        {"B onto A: back where it was", "B", "A", {kAll, kUncategorised, "A", "B", "C"}, true},
        {"B onto the root goes last", "B", kAll, {kAll, kUncategorised, "A", "C", "B"}, true},
        {"A onto C, the last node", "A", "C", {kAll, kUncategorised, "B", "C", "A"}, true},
        {"C onto uncategorised", "C", kUncategorised, {kAll, kUncategorised, "C", "A", "B"}, true},
        {"onto itself", "B", "B", {kAll, kUncategorised, "A", "B", "C"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CategoryTree tree = TreeWith({"A", "B", "C"});
        const int dragged = IdOf(tree, c.dragged);
        // Marking the dragged node shows whether a drop resets its images to 5 0 -1 or leaves
        // them.
        tree.Find(dragged)->image = 9;
        tree.Find(dragged)->state_image = 2;
        // The result is the moved node's id, or kNoNode when nothing moved.
        const int result = DropCategory(tree, dragged, IdOf(tree, c.target));
        EXPECT_EQ(TextsOf(tree), c.texts);
        if (c.moved) {
            EXPECT_EQ(result, dragged);
            // IndexOf gives the node's position in the order Nodes returns, which NodesOf keeps.
            EXPECT_EQ(NodesOf(tree)[static_cast<size_t>(tree.IndexOf(dragged))],
                      (Node{1, c.dragged, 5, 0, -1}));
        } else {
            EXPECT_EQ(result, kNoNode);
            EXPECT_EQ(NodesOf(tree)[static_cast<size_t>(tree.IndexOf(dragged))],
                      (Node{1, c.dragged, 9, 0, 2}));
        }
    }
}

TEST(CategoryTree, DropCategoryWithSubcategories) {
    // Trees read from a file can be deeper than the commands make them. A moved category
    // keeps its subcategories, and one dropped into its own subtree stays where it is.
    CategoryTree tree;
    // Loaded into an empty tree, this gives R at depth 0 and a chain A, A1, A11 three levels deep,
    // then B with its child B1.
    ASSERT_TRUE(LoadTreeFromText(tree, "\r\nR\r\n\tA\r\n\t\tA1\r\n\t\t\tA11\r\n\tB\r\n\t\tB1\r\n"));
    // A11 lies inside A's own subtree, so the drop is refused and the order is unchanged.
    EXPECT_EQ(DropCategory(tree, IdOf(tree, "A"), IdOf(tree, "A11")), kNoNode);
    EXPECT_EQ(TextsOf(tree), (std::vector<std::string>{"R", "A", "A1", "A11", "B", "B1"}));

    // Dropped on B, A goes before B's first child: it becomes B's first subcategory.
    EXPECT_EQ(DropCategory(tree, IdOf(tree, "A"), IdOf(tree, "B")), IdOf(tree, "A"));
    // Moved under B, A and its subtree each go one level deeper (A 1 to 2, A1 2 to 3, A11 3 to 4).
    // Only the moved node itself takes the images 5 0 -1.
    EXPECT_EQ(NodesOf(tree), (Nodes{{0, "R", 0, 0, -1},
                                    {1, "B", 0, 0, -1},
                                    {2, "A", 5, 0, -1},
                                    {3, "A1", 0, 0, -1},
                                    {4, "A11", 0, 0, -1},
                                    {2, "B1", 0, 0, -1}}));
    // Dropped on the last node, A1 goes last under the first node.
    DropCategory(tree, IdOf(tree, "A1"), IdOf(tree, "B1"));
    // A1 and its child move up together to depths 1 and 2. A keeps the images it took in the
    // earlier move.
    EXPECT_EQ(NodesOf(tree), (Nodes{{0, "R", 0, 0, -1},
                                    {1, "B", 0, 0, -1},
                                    {2, "A", 5, 0, -1},
                                    {2, "B1", 0, 0, -1},
                                    {1, "A1", 5, 0, -1},
                                    {2, "A11", 0, 0, -1}}));
}

TEST(CategoryTree, DropSite) {
    // A site line with every field set; the sixth field, "Old", is its category.
    const std::string line = "t\thttp://a/\tp\tr\tl\tOld\trss\th\t";
    struct Case {
        const char* name;
        std::string shown_line;
        std::string target;
        bool changed;
        // The catalogued line at index 1 after the drop.
        std::string stored;
    } const cases[] = {
        {"onto a category", line, "New", true, "t\thttp://a/\tp\tr\tl\tNew\trss\th\t"},
        {"onto uncategorised", line, kUncategorised, true, "t\thttp://a/\tp\tr\tl\t\trss\th\t"},
        {"onto the root", line, kAll, false, line},
        {"site no longer catalogued", "t\thttp://gone/\t\t\t\tOld\t\t\t", "New", false, line},
    };
    // Each case starts from a fresh list whose first line, also in Old, must never change. The
    // catalogued line is found by the URL in the shown line, so a URL no longer listed changes
    // nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LightStrings all_sites("\t");
        all_sites.Add("x\thttp://x/\t\t\t\tOld\t\t\t");
        all_sites.Add(line);
        EXPECT_EQ(DropSite(all_sites, c.shown_line, c.target), c.changed);
        EXPECT_EQ(all_sites.Get(1), c.stored);
        EXPECT_EQ(all_sites.Get(0), "x\thttp://x/\t\t\t\tOld\t\t\t");
    }
}

TEST(CategoryTree, NodeIdsStayWithTheirNodes) {
    // Ids belong to nodes rather than positions: removing a node leaves the other ids finding
    // their own nodes, and a new node gets an id unlike either.
    CategoryTree tree = TreeWith({"A", "B"});
    const int a = IdOf(tree, "A");
    const int b = IdOf(tree, "B");
    EXPECT_NE(a, b);
    tree.Remove(IdOf(tree, kUncategorised));
    EXPECT_EQ(tree.Find(a)->text, "A");
    EXPECT_EQ(tree.Find(b)->text, "B");
    const int c = AddCategory(tree, "C").id;
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(tree.Find(kNoNode), nullptr);
}

}  // namespace
}  // namespace zq
