/*
 * Shows a LightStrings as a read-only Qt table without copying it: LineListModel reads a line only
 * when the view asks for one of its cells, turning it into cells through the row fill and into
 * bold text, an icon and a tooltip through the mark, warning and alert callbacks, all converted
 * from CP932. SetupListColumns gives a view its model and columns, BindListView points that model
 * at a list and fill, and SyncListViewCount must follow each change of the list so the row count
 * and the painted rows catch up. A one-row cache is dropped by each change of list, columns, count
 * or callback.
 */
#include "app/list_view.h"

#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPalette>
#include <QTableView>
#include <algorithm>
#include <charconv>

#include "app/qt_text.h"
#include "core/text/light_strings.h"
#include "core/text/mb_string.h"

namespace zq {
namespace {

// Used for a column whose width token is empty or not wholly a number.
constexpr int kDefaultColumnWidth = 100;

// Examples: "120" gives 120, "12x" gives 100 because the parse stops before the end, an
// out-of-range number gives 100, and "-5" gives 0.
int ParseWidth(const std::string& text) {
    int width = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, width);
    if (text.empty() || ec != std::errc() || ptr != end) return kDefaultColumnWidth;
    return width < 0 ? 0 : width;
}

}  // namespace

LineListModel::LineListModel(QObject* parent) : QAbstractTableModel(parent) {}

void LineListModel::SetList(const LightStrings* list) {
    // The same list keeps the view's rows and selection; a different one resets the whole model,
    // which clears the view's selection.
    if (list == list_) return;
    beginResetModel();
    list_ = list;
    cached_row_ = -1;
    endResetModel();
}

void LineListModel::SetRowFill(RowFill fill) {
    // Only repaints; the row count is left to the next sync.
    fill_ = std::move(fill);
    RefreshRows();
}

void LineListModel::SetRowMark(RowMark mark, const QIcon& icon) {
    mark_ = std::move(mark);
    mark_icon_ = icon;
    RefreshRows();
}

void LineListModel::SetRowWarning(RowMark warning, const QIcon& icon) {
    warning_ = std::move(warning);
    warning_icon_ = icon;
    RefreshRows();
}

void LineListModel::SetRowAlert(RowMark alert, const QIcon& icon) {
    alert_ = std::move(alert);
    alert_icon_ = icon;
    RefreshRows();
}

void LineListModel::SetColumns(const QStringList& captions) {
    // A reset, so the view loses its selection and current row whenever the columns change.
    beginResetModel();
    captions_ = captions;
    cached_row_ = -1;
    endResetModel();
}

void LineListModel::SetRowCount(int rows) {
    // Example: from 5 to 8 rows inserts rows 5 to 7; from 8 to 3 removes rows 3 to 7.
    if (rows < 0) rows = 0;
    if (rows == rows_) return;
    cached_row_ = -1;
    // Rows come and go at the end, as in a list view that only knows a count: the rows
    // that stay keep their selection, and the repaint after the sync shows their new lines.
    if (rows > rows_) {
        beginInsertRows(QModelIndex(), rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
}

void LineListModel::RefreshRows() {
    cached_row_ = -1;
    // With no rows or no columns the corner indexes would be invalid, so no signal is sent.
    if (rows_ > 0 && !captions_.isEmpty())
        emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(captions_.size()) - 1));
}

int LineListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int LineListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

const std::vector<QString>& LineListModel::CellsOf(int row) const {
    // The mark, warning and alert are cached with the cells, which lets data read them straight
    // after calling this for the same row.
    if (row != cached_row_) {
        cached_cells_.clear();
        cached_mark_.clear();
        cached_warning_.clear();
        cached_alert_.clear();
        // A list changed but not yet synced may be shorter than the view: such rows stay blank.
        if (list_ && row < list_->Count()) {
            const std::string line = list_->Get(row);
            if (fill_) {
                for (const std::string& cell : fill_(row, line)) cached_cells_.push_back(FromCp932(cell));
            } else {
                // Without a fill the whole line is the single cell of column 0.
                cached_cells_.push_back(FromCp932(line));
            }
            if (mark_) cached_mark_ = FromCp932(mark_(line));
            if (warning_) cached_warning_ = FromCp932(warning_(line));
            if (alert_) cached_alert_ = FromCp932(alert_(line));
        }
        cached_row_ = row;
    }
    return cached_cells_;
}

QVariant LineListModel::data(const QModelIndex& index, int role) const {
    // Checked against the model's count, not the list's, since the two differ until the next sync.
    if (!index.isValid() || index.row() >= rows_) return {};
    const std::vector<QString>& cells = CellsOf(index.row());
    const auto column = static_cast<size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            // Columns beyond those the fill returned stay blank.
            return column < cells.size() ? QVariant(cells[column]) : QVariant();
        case Qt::FontRole:
            if (cached_mark_.isEmpty()) return {};
            {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
        case Qt::DecorationRole:
            // Only column 0 has an icon, chosen in the order alert, then warning, then mark.
            if (column != 0) return {};
            if (!cached_alert_.isEmpty()) return alert_icon_;
            if (!cached_warning_.isEmpty()) return warning_icon_;
            return !cached_mark_.isEmpty() ? QVariant(mark_icon_) : QVariant();
        case Qt::ToolTipRole:
        // Reasons are joined one per line in the same order as the icons, so the icon shown
        // belongs to the first line.
        case Qt::AccessibleDescriptionRole: {
            QStringList reasons;
            if (!cached_alert_.isEmpty()) reasons << cached_alert_;
            if (!cached_warning_.isEmpty()) reasons << cached_warning_;
            if (!cached_mark_.isEmpty()) reasons << cached_mark_;
            return reasons.isEmpty() ? QVariant() : QVariant(reasons.join(QLatin1Char('\n')));
        }
        default:
            return {};
    }
}

QVariant LineListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Columns past the captions, and vertical headers, have no text.
    if (section < 0 || section >= captions_.size()) return {};
    return captions_[section];
}

Qt::ItemFlags LineListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows can be dragged where the view allows it: sites are filed by dropping them on
    // a category.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// Null when the view has no model or its model is of another type.
LineListModel* ListModelOf(const QTableView* view) {
    return qobject_cast<LineListModel*>(view->model());
}

void SetupListColumns(QTableView* view, const std::string& columns) {
    LineListModel* model = ListModelOf(view);
    if (!model) {
        // Parented to the view, so the view deletes it; a second call reuses it and only replaces
        // its columns.
        model = new LineListModel(view);
        view->setModel(model);
    }

    QStringList captions;
    std::vector<int> widths;
    std::string rest = columns;
    // Each pass cuts one space-separated token from rest and splits its caption off at the colon,
    // so captions and widths stay the same length.
    while (!rest.empty()) {
        std::string token = CutToken(rest, " ");
        const std::string caption = CutToken(token, ":");
        captions.append(FromCp932(caption));
        widths.push_back(ParseWidth(token));
    }
    model->SetColumns(captions);

    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSortingEnabled(false);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    view->setTabKeyNavigation(false);

    QHeaderView* header = view->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The style's minimum would widen narrow columns beyond what the caller asked for.
    header->setMinimumSectionSize(0);
    // Widths are applied after SetColumns, because the header has no sections before the model has
    // columns.
    for (int i = 0; i < static_cast<int>(widths.size()); ++i)
        header->resizeSection(i, widths[static_cast<size_t>(i)]);

    // One row height for all rows: the view then never measures rows, however many there are.
    QHeaderView* rows = view->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Six pixels of room over the font's height.
    rows->setDefaultSectionSize(view->fontMetrics().height() + 6);

    // The selected row stays marked when the view loses the focus.
    QPalette pal = view->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    view->setPalette(pal);
}

void BindListView(QTableView* view, const LightStrings& list, RowFill fill) {
    LineListModel* model = ListModelOf(view);
    // A view that SetupListColumns never set up is left alone.
    if (!model) return;
    model->SetList(&list);
    model->SetRowFill(std::move(fill));
}

void SyncListViewCount(QTableView* view, LightStrings& list, bool keep_selection_visible) {
    // Same as a text of exactly CR LF, without building the text of a long list.
    if (list.Count() == 1 && list.Get(0).empty()) list.Clear();
    LineListModel* model = ListModelOf(view);
    if (!model) return;
    // The list is set before the count, so new rows read from the current list.
    model->SetList(&list);
    if (model->rowCount() != list.Count()) model->SetRowCount(list.Count());
    // Runs after the count is synced, so the rows it selects exist in the model.
    if (keep_selection_visible) KeepSelectionVisible(view);
    model->RefreshRows();
}

// Example: row height 20 and a viewport 100 high give 5 visible rows; with row 10 on top, rows 10
// to 14 keep their selection and a selected row 30 gives way to row 10.
void KeepSelectionVisible(QTableView* view) {
    QAbstractItemModel* model = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    if (!model || !selection) return;
    const QModelIndexList selected_rows = selection->selectedRows();
    // Nothing selected: nothing to keep in view, and no row gets selected behind the user's back.
    if (selected_rows.isEmpty()) return;
    int selected = selected_rows.first().row();
    int top = view->rowAt(0);
    // No row at the top (an empty or not yet laid out view) makes both 0, so the check below
    // returns without moving anything.
    if (top < 0) top = selected = 0;
    const int row_height = view->verticalHeader()->defaultSectionSize();
    // A view too small for one whole row (a page never shown yet) still counts one row.
    const int visible = std::max(1, row_height > 0 ? view->viewport()->height() / row_height : 1);
    if (selected >= top && selected <= top + visible - 1) return;
    // A top row that the model no longer has is never selected.
    if (top >= model->rowCount()) return;
    selection->setCurrentIndex(model->index(top, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace zq
