#pragma once

#include <QWidget>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

namespace zq {

class AppState;
class CategoryTreeView;
class EditorWidget;

// The list-send page: the catalogue. The category tree on the left; on the right the
// sites of the selected category with their context menu, and the personal ping servers
// of the selected site. Its commands keep categories and sites, send pings for the
// selected site, and import and export the site list.
class ListSendPage final : public QWidget {
    Q_OBJECT
public:
    explicit ListSendPage(AppState& state, QWidget* parent = nullptr);

    // What the settings keep of this page: the width of the category tree in pixels and
    // the count of the draw from the selected list (0 to 100).
    int CategoryTreeWidth() const;
    void SetCategoryTreeWidth(int width);
    int DrawCount() const;
    void SetDrawCount(int count);

    // How wide the page must be to show every column of the site list beside the
    // category tree as designed.
    int WidthShowingAllColumns() const;

    // Shows the tree with its first category selected, and that category's sites.
    void ShowFirstCategory();
    // Refreshes the site list for a category.
    void ShowCategorySites(const std::string& category);
    // The same for the tree's selected node; nothing happens when no node is selected.
    void ShowSelectedCategory();
    // Shows the selected category's sites again after their lines changed elsewhere; the
    // selected site stays selected (found by Url when its row moved), and the personal
    // server editor keeps what is being typed into it.
    void RefreshSites();
    // Stores the personal ping editor's text as the selected site's list.
    void StorePersonalPings();
    // Stores it only when it was edited since it was last stored: the editor stores its
    // text when it loses the focus, and a close comes before that.
    void StorePendingPersonalPings();

public slots:
    // Replace the site list by an export file's, and write it to one. Their buttons are
    // hidden, and a hidden tool bar button is disabled too.
    void ImportSites();
    void ExportSites();

private slots:
    void ShowClickedCategory();
    void AddCategory();
    void DeleteSelectedCategory();
    void MoveCategory(int dragged_id, int target_id);
    void FileSelectedSite(int target_id);
    void DeleteSelectedSite();
    // Opens the registration dialog with the selected site.
    void EditSelectedSite();
    // Opens the announce channels (IndexNow, WebSub) and the ledger of the selected site.
    void ShowAnnounceSettings();
    void ToggleHeadCheck();
    void TransferSelectedSite();
    void SendSelectedSite();
    void ShowSiteListMenuByKey();
    // Checks the selected site's update dates; the button stays disabled until it ends.
    void CheckSelectedSite();

private:
    QToolBar* BuildToolBar();
    QSplitter* BuildCatalogueViews();
    QWidget* BuildPersonalServersTab();
    void BuildSiteListMenu();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Fills the site list with the category's sites, only the changed ones while the
    // filter is on.
    void FillShownSites(const std::string& category);
    // Selects the site list's current row (the first when none is) when the keyboard
    // brings the focus to the list and no row is selected.
    void SelectRowOnKeyboardFocus(Qt::FocusReason reason);
    // The selected row of the site list, or -1.
    int SelectedSiteRow() const;
    // Selects the shown site with that URL, or none when it is not shown.
    void SelectSiteByUrl(const std::string& url);
    // Shows the personal servers of the site at row when selected, else none.
    void ShowSiteSelection(int row, bool selected);

    AppState& state_;
    // Set while RefreshSites moves the selection to the row its site has moved to.
    bool following_site_ = false;

    QToolBar* listSendToolBar;
    QToolButton* addCategoryButton;
    QToolButton* deleteCategoryButton;
    // Import and export work but are not offered to the user: their buttons stay hidden.
    QToolButton* importSitesButton;
    QToolButton* exportSitesButton;
    // Opens the registration dialog for a new site.
    QToolButton* addSiteButton;
    QToolButton* deleteSiteButton;
    // Checking the selected site belongs to the update check.
    QToolButton* checkSelectedSiteButton;
    QToolButton* checkAllSitesButton;
    QToolButton* abortCheckButton;
    QToolButton* sendSelectedSiteButton;
    QToolButton* pingChangedSitesButton;
    QToolButton* listStopSendingButton;
    QToolButton* listAbortSendingButton;
    QSpinBox* listDrawCountSpin;
    QToolButton* listSendAboutButton;
    // The watch over changed sites: the filter of the site list and the schedule.
    QAction* changedOnlyAction;
    QSpinBox* autoCheckMinutesSpin;
    QLabel* nextAutoCheckLabel;
    QAction* autoPingChangedAction;

    QSplitter* categorySplitter;
    CategoryTreeView* categoryTree;
    QTabWidget* siteTabs;
    QWidget* siteListTab;
    QTableView* siteList;
    QWidget* personalServersTab;
    QLabel* editedSiteLabel;
    EditorWidget* personalServersEditor;

    QMenu* siteListMenu;
    QAction* transferSiteAction;
    // Opens the registration dialog with the selected site.
    QAction* editSiteAction;
    QAction* announceSettingsAction;
    QAction* toggleHeadCheckAction;
    // Keys of the site list: Delete, and Shift+F10 or the Menu key for its menu.
    QAction* deleteSiteKeyAction;
    QAction* siteListMenuKeyAction;
};

}  // namespace zq
