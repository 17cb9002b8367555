/*
 * Tests the list-view helpers. SetupListColumns turns column text, passed through Sjis, into
 * header captions and widths. BindListView ties a QTableView to a LightStrings list through a
 * callback that makes the cells of one row, and SyncListViewCount brings the view's row count and
 * selection up to date after the list changes. QueueRowCells and SiteRowCells split a
 * tab-separated line into cells, with the row's 1-based number first. Cells are read through the
 * model, so each read may call the bound callback.
 */
#include "app/list_view.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "app/list_rows.h"
#include "app/main_window.h"
#include "core/text/light_strings.h"
#include "platform/code_page.h"
#include "window_parts.h"

namespace zq {
namespace {

using Columns = std::vector<std::pair<QString, int>>;

// Captions come from the header data and widths from the header's section sizes.
Columns ColumnsOf(const QTableView& view) {
    Columns out;
    for (int i = 0; i < view.model()->columnCount(); ++i)
        out.emplace_back(view.model()->headerData(i, Qt::Horizontal).toString(),
                         view.horizontalHeader()->sectionSize(i));
    return out;
}

// Columns are split at single spaces, and each width follows a colon. A width that is absent or
// not wholly a number becomes 100, so "A:12x" gives 100 while 0 stays 0. Two spaces make an empty
// caption between them, and a trailing space adds no column.
TEST(ListColumns, ColumnTextGivesCaptionsAndWidths) {
    struct Case {
        const char* text;
        Columns columns;
    };
    const Case cases[] = {
        {"A:x B", {{"A", 100}, {"B", 100}}},
        {"No:40 PingURL:150 サイト名:150 サイトURL:120",
         {{"No", 40}, {"PingURL", 150}, {"サイト名", 150}, {"サイトURL", 120}}},
        {"A  B", {{"A", 100}, {"", 100}, {"B", 100}}},
        {"A:", {{"A", 100}}},
        {"A:12x B:0", {{"A", 100}, {"B", 0}}},
        {"Name:7 ", {{"Name", 7}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QTableView view;
        SetupListColumns(&view, Sjis(c.text));
        EXPECT_EQ(ColumnsOf(view), c.columns);
    }
}

// A second setup replaces all earlier columns rather than adding to them.
TEST(ListColumns, SetupReplacesColumnsAndMakesAReadOnlyRowView) {
    QTableView view;
    SetupListColumns(&view, Sjis("A:10 B:20 C:30"));
    SetupListColumns(&view, Sjis("X:50"));
    EXPECT_EQ(ColumnsOf(view), (Columns{{"X", 50}}));
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(view.horizontalHeader()->sectionsClickable());
    EXPECT_FALSE(view.isSortingEnabled());
}

std::vector<std::string> Cells(const QTableView& view, int row) {
    std::vector<std::string> out;
    for (int c = 0; c < view.model()->columnCount(); ++c)
        out.push_back(view.model()->index(row, c).data().toString().toStdString());
    return out;
}

class BoundView : public ::testing::Test {
protected:
    // Each row fill is counted in fills before QueueRowCells makes its cells, so tests can see how
    // many rows were read.
    void SetUp() override {
        SetupListColumns(&view, Sjis("No:40 PingURL:150 サイト名:150 サイトURL:120"));
        BindListView(&view, list, [this](int row, const std::string& line) {
            ++fills;
            return QueueRowCells(row, line);
        });
    }
    void Show() {
        view.resize(500, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    LightStrings list{"\t"};
    QTableView view;
    int fills = 0;
};

// Putting an empty string into the only item leaves Count at 0, and the sync then drops the view's
// one row.
TEST_F(BoundView, OneEmptyItemEmptiesTheListAndShowsNoRows) {
    list.Add("a\tb\tc");
    SyncListViewCount(&view, list);
    ASSERT_EQ(view.model()->rowCount(), 1);
    list.Put(0, "");
    SyncListViewCount(&view, list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(view.model()->rowCount(), 0);
}

TEST_F(BoundView, RowsFollowTheListAfterEachSync) {
    list.Add("http://p1/\tBlog\thttp://s/");
    list.Add("http://p2/\tBlog\thttp://s/");
    list.Add("http://p3/\tBlog\thttp://s/");
    SyncListViewCount(&view, list);
    EXPECT_EQ(Cells(view, 1), (std::vector<std::string>{"2", "http://p2/", "Blog", "http://s/"}));

    list.Delete(0);  // the sender takes the first line
    SyncListViewCount(&view, list);
    EXPECT_EQ(view.model()->rowCount(), 2);
    // Numbers follow the row, not the line: after the first item goes, the old second line shows
    // as number 1.
    EXPECT_EQ(Cells(view, 0), (std::vector<std::string>{"1", "http://p2/", "Blog", "http://s/"}));
    EXPECT_EQ(Cells(view, 1), (std::vector<std::string>{"2", "http://p3/", "Blog", "http://s/"}));

    list.Clear();
    SyncListViewCount(&view, list);
    EXPECT_EQ(view.model()->rowCount(), 0);
}

TEST_F(BoundView, ShortListBeforeItsSyncShowsBlankRows) {
    list.Add("http://p1/\tBlog\thttp://s/");
    list.Add("http://p2/\tBlog\thttp://s/");
    SyncListViewCount(&view, list);
    list.Delete(1);
    // Until the next sync the view keeps two rows. Reading the row the list no longer has gives
    // four empty cells.
    EXPECT_EQ(Cells(view, 1), (std::vector<std::string>{"", "", "", ""}));
}

TEST_F(BoundView, LongListIsReadOnlyForTheRowsShown) {
    for (int i = 0; i < 100000; ++i) list.Add("http://p" + std::to_string(i) + "/\tBlog\thttp://s/");
    SyncListViewCount(&view, list);
    Show();
    EXPECT_EQ(view.model()->rowCount(), 100000);
    EXPECT_GT(fills, 0);
    // Every cell of every painted row came from one fill per row; the rest were never read.
    EXPECT_LT(fills, 200);
    // Reading the last row after scrolling fills it on demand: row 99999 shows number 100000.
    view.scrollToBottom();
    EXPECT_EQ(Cells(view, 99999),
              (std::vector<std::string>{"100000", "http://p99999/", "Blog", "http://s/"}));
}

// A selection that stays in view survives a sync, and no selection stays none. A selection
// scrolled out of view moves, with the current index, to the top row: selectRow(500) scrolls
// there, then scrollToTop takes it out of view.
TEST_F(BoundView, SelectionScrolledOutOfViewMovesToTheTopRow) {
    for (int i = 0; i < 1000; ++i) list.Add("http://p" + std::to_string(i) + "/\tBlog\thttp://s/");
    SyncListViewCount(&view, list);
    Show();
    auto selected = [&] {
        const QModelIndexList rows = view.selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    };

    SyncListViewCount(&view, list);
    EXPECT_EQ(selected(), -1) << "no selection stays none";

    view.selectRow(2);
    SyncListViewCount(&view, list);
    EXPECT_EQ(selected(), 2) << "a visible selection stays";

    view.selectRow(500);  // scrolls row 500 into view
    view.scrollToTop();
    SyncListViewCount(&view, list);
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(view.currentIndex().row(), 0);
}

// The number is row + 1. Fields past the third are dropped, and absent ones become empty cells.
TEST(ListRows, QueueLines) {
    struct Case {
        int row;
        const char* line;
        std::vector<std::string> cells;
    };
    const Case cases[] = {
        {0, "http://p/\tBlog\thttp://s/", {"1", "http://p/", "Blog", "http://s/"}},
        {9, "http://p/\tBlog\thttp://s/\textra", {"10", "http://p/", "Blog", "http://s/"}},
        {1, "http://p/", {"2", "http://p/", "", ""}},
        {2, "\t\t", {"3", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(QueueRowCells(c.row, c.line), c.cells);
    }
}

TEST(ListRows, SiteLineInDisplayOrder) {
    const std::string line = "Title\tUrl\tLastPing\tRegistered\tLastUpdate\tCategory\tRssUrl\tHeadDate\tSkip";
    // Stored fields are reordered for display: LastUpdate and HeadDate move ahead of Category, and
    // Registered moves after it. Eight tabs make nine empty fields after the number.
    EXPECT_EQ(SiteRowCells(4, line),
              (std::vector<std::string>{"5", "Title", "Url", "LastPing", "LastUpdate", "HeadDate", "Category",
                                        "Registered", "RssUrl", "Skip"}));
    EXPECT_EQ(SiteRowCells(0, "\t\t\t\t\t\t\t\t"),
              (std::vector<std::string>{"1", "", "", "", "", "", "", "", "", ""}));
}

TEST(ListRows, WindowViewsHaveTheirColumns) {
    MainWindow form;
    QTableView* queue = test::FindPart<QTableView>(&form, "pingQueueList");
    QTableView* sites = test::FindPart<QTableView>(&form, "siteList");
    EXPECT_EQ(ColumnsOf(*queue),
              (Columns{{"No", 40}, {"PingURL", 150}, {"サイト名", 150}, {"サイトURL", 120}}));
    EXPECT_EQ(ColumnsOf(*sites), (Columns{{"No", 40},
                                          {"サイト名", 150},
                                          {"URL", 150},
                                          {"最終Ping送信日", 120},
                                          {"最終更新日", 120},
                                          {"HEAD日時", 120},
                                          {"カテゴリ", 100},
                                          {"登録日付", 120},
                                          {"RSSURL", 100},
                                          {"HEADチェック", 80}}));

    // The site name goes in through Sjis and comes back from the view as the text it started as.
    form.State().pingQueue.Add("http://p/\t" + Sjis("ブログ") + "\thttp://s/");
    SyncListViewCount(queue, form.State().pingQueue);
    EXPECT_EQ(Cells(*queue, 0), (std::vector<std::string>{"1", "http://p/", "ブログ", "http://s/"}));
}

}  // namespace
}  // namespace zq
