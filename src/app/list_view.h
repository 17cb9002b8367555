#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QTableView;

namespace zq {

class LightStrings;

// The cells of one row (CP932), made from the bound list's line at that row.
using RowFill = std::function<std::vector<std::string>(int row, const std::string& line)>;
// Why the row at that line stands out (CP932), or the empty text when it does not.
using RowMark = std::function<std::string(const std::string& line)>;

// A read-only report whose rows are the lines of a LightStrings, read on demand: the view
// holds no copy of the list, only a row count that SyncListViewCount keeps up to date.
class LineListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LineListModel(QObject* parent = nullptr);

    void SetList(const LightStrings* list);
    const LightStrings* List() const { return list_; }
    void SetRowFill(RowFill fill);
    // A marked row is bold, carries icon in its first column and its reason as the tooltip
    // (and accessible description) of every cell.
    void SetRowMark(RowMark mark, const QIcon& icon);
    // A warned row carries icon in its first column (in place of the mark's) and its reason
    // as the first line of the tooltip and accessible description.
    void SetRowWarning(RowMark warning, const QIcon& icon);
    // An alerted row carries icon in its first column (in place of the others') and its
    // reason as the first line of the tooltip and accessible description.
    void SetRowAlert(RowMark alert, const QIcon& icon);
    // Columns are (caption, width) pairs; the width is the view's business.
    void SetColumns(const QStringList& captions);
    void SetRowCount(int rows);
    // Every shown row is read again from the list.
    void RefreshRows();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const std::vector<QString>& CellsOf(int row) const;

    const LightStrings* list_ = nullptr;
    RowFill fill_;
    RowMark mark_;
    QIcon mark_icon_;
    RowMark warning_;
    QIcon warning_icon_;
    RowMark alert_;
    QIcon alert_icon_;
    QStringList captions_;
    int rows_ = 0;
    // A view asks for each column of a row in turn; the row is read and filled once.
    mutable int cached_row_ = -1;
    mutable std::vector<QString> cached_cells_;
    mutable QString cached_mark_;
    mutable QString cached_warning_;
    mutable QString cached_alert_;
};

// Makes view a read-only, whole-row report over a LineListModel (created when the view
// has none) with the given columns: tokens "caption:width" separated by single spaces;
// a width that is not a number is 100. columns is CP932.
void SetupListColumns(QTableView* view, const std::string& columns);

// Binds view to list with the given row fill; the rows appear with the next sync.
void BindListView(QTableView* view, const LightStrings& list, RowFill fill);

// Makes view show list.Count() rows and repaints them; a list holding one empty item is
// emptied first. Called after every change of a bound list. With keep_selection_visible
// a selected row scrolled out of view gives way to the top visible row.
void SyncListViewCount(QTableView* view, LightStrings& list, bool keep_selection_visible = true);

// Moves the selection to the top visible row when the selected row is scrolled out of view.
void KeepSelectionVisible(QTableView* view);

// The model SetupListColumns gave view, or nullptr.
LineListModel* ListModelOf(const QTableView* view);

}  // namespace zq
