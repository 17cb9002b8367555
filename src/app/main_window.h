#pragma once

#include <QMainWindow>
#include <atomic>
#include <functional>

#include <memory>
#include <string>

#include "app/app_icons.h"
#include "catalogue/catalogue_file.h"
#include "core/text/light_strings.h"
#include "ping/ping_sender.h"

class QAction;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;
class QMenu;

namespace zq {

class EditorWidget;
class CategoryTreeView;

// The main window: four pages (single send, list send, ping server lists, send logs), their
// tool bars and the commands. The controls carry the names the rest of the program knows
// them by, as member names and as object names. Lists and controls are public: the
// commands, the workers' main-thread steps and the tests of every feature reach them by name.
class MainWindow final : public QMainWindow, public SendPingsHost {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Restores the saved state before the window is shown: seeds the draws, chooses the
    // data folder (data_folder, or the usual choice when empty), loads the failure log and
    // makes the first draw of ping servers.
    void StartUp(const std::string& data_folder = std::string());
    const std::string& AppDir() const { return FAppDir; }

    // Running flags. The ping sender writes FSending from its own thread and the update
    // checker lowers FChecking from its; the main thread reads both.
    std::atomic<bool> FSending{false};
    std::atomic<bool> FChecking{false};

    // The window's lists, all used on the main thread only: the catalogue file buffer, the
    // sites of the selected category (rows of lvSiteList), every catalogued site, the
    // personal ping lists by site URL, and the ping queue (rows of lvPingQueue).
    // The catalogue holds every site, the personal ping lists and the category tree; the
    // two server lists live in their editors and join it when it is saved.
    Catalogue FCatalogue;
    LightStrings FShownSites{"\t"};
    LightStrings& FAllSites = FCatalogue.all_sites;
    LightStrings& FPersonalPings = FCatalogue.personal_pings;
    LightStrings FPingQueue{"\t"};
    // The catalogue file's name in the data folder.
    std::string FDataFileName = kDefaultCatalogueFileName;

    // Enables each command by the running flags. A timer calls it several times a second,
    // so a flag changed by a worker shows within a moment; callers that changed a flag on
    // the main thread may call it at once.
    void UpdateActions();

    void SetStatusText(const QString& text);
    QString StatusText() const;

    // How the about box is shown; tests replace the modal box by a recorder.
    using AboutBoxShower = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    void SetAboutBoxShower(AboutBoxShower shower);

    // Pages and page controls.
    QTabWidget* pcMain;
    QWidget* tsSinglePingSendTab;
    QWidget* TabSheet1;
    QWidget* TabSheet4;
    QWidget* tsPingLogs;
    QTabWidget* pcSiteTabs;
    QWidget* tsSiteList;
    QWidget* tsPersonalPings;
    QTabWidget* pcPingLists;
    QWidget* tsCommonPings;
    QWidget* tsSelectedPings;
    QTabWidget* pcLogs;
    QWidget* tsPingLog;
    QWidget* tsPingFaultLogs;
    QWidget* tsPingQueue;
    QLabel* StatusBar1;

    // Actions.
    QAction* acStopSendingPing;
    QAction* acAbortSendingPings;
    QAction* acRSSChecking;
    QAction* acAbortRss;
    QAction* acSingleSendPings;
    QAction* acSelectedSendPings;

    // Single-send page.
    QToolBar* SingleSendToolBar;
    QToolButton* tbCheckSiteName;
    QSpinBox* seSelectedPingCount;
    QToolButton* tbPingSelector;
    QToolButton* tbSendPings;
    QToolButton* tbStopSendingPing;
    QToolButton* tbAbortSendingPings;
    QToolButton* tbAllChecked;
    QToolButton* tbAllCleared;
    QToolButton* tbSingleAbout;
    QWidget* Panel1;
    QLineEdit* edSiteURL;
    QLineEdit* edSiteTitle;
    QSplitter* Splitter1;
    QListWidget* clbPingList;
    QListWidget* clbSinglePingList;

    // List-send page.
    QToolBar* ListSendToolBar;
    QToolButton* tbAddCategory;
    QToolButton* tbDeleteCategory;
    QToolButton* ToolButton18;  // site-list import, hidden
    QToolButton* ToolButton19;  // site-list export, hidden
    QToolButton* tbAddSite;
    QToolButton* tbDeleteSite;
    QToolButton* ToolButton11;
    QToolButton* ToolButton22;
    QToolButton* ToolButton23;
    QToolButton* tbSelectedSendPings;
    QToolButton* tbListStopSendingPing;
    QToolButton* tbListAbortSendingPings;
    QSpinBox* seAutoPingSelCount;
    QToolButton* tbAbout;
    QSplitter* Splitter2;
    CategoryTreeView* ftBlogCategories;
    QTableView* lvSiteList;
    QLabel* lbEditURL;
    EditorWidget* edPersonalPingList;
    QMenu* PopupMenu1;
    QAction* T1;
    QAction* T2;
    QAction* HEADH1;

    // Ping server lists page.
    EditorWidget* edCommonPings;
    EditorWidget* edSelectedPings;

    // Send-log page.
    QToolBar* SendLogToolBar;
    QToolButton* tbLogStopSendingPing;
    QToolButton* tbLogAbortSendingPings;
    QToolButton* ToolButton25;
    EditorWidget* edPingLogs;
    EditorWidget* edPingFaultLog;
    QTableView* lvPingQueue;

public slots:
    void SendSingle();
    void SendSelectedSite();
    void tbPingSelectorClick();
    void tbAllCheckedClick(QToolButton* button);
    void StopSending();
    void AbortSending();
    void ToolButton25Click();
    void tbAboutClick();
    void tbCheckSiteNameClick();
    void acRSSCheckingExecute();
    void acAbortRssExecute();

    // The catalogue: sites, categories, personal ping lists.
    void tbAddCategoryClick();
    void tbDeleteCategoryClick();
    void ftBlogCategoriesClick();
    void tbDeleteSiteClick();
    void HEADH1Click();
    void T1Click();
    void ToolButton18Click();  // import the site list
    void ToolButton19Click();  // export the site list
    void CategoryDropped(int dragged_id, int target_id);
    void SiteDropped(int target_id);

public:
    // Loads the catalogue file of the data folder; false when there is none. Shows the
    // tree's error box when its text cannot be read; raises FileError when the file cannot.
    bool LoadCatalogueFile();
    // Writes the catalogue file; false with the reason in error when that fails.
    bool SaveCatalogueFile(std::string* error = nullptr);
    std::string CataloguePath() const { return FAppDir + FDataFileName; }
    // Refreshes the site list for a category; for the tree's selected node when no
    // category is given (nothing happens when no node is selected).
    void ShowCategorySites(const std::string& category);
    void ShowSelectedCategory();
    // The selected row of the site list, or -1.
    int SelectedSiteRow() const;
    void lvSiteListSelectItem(int row, bool selected);
    void StorePersonalPings();

    // Single send and the server lists.
    std::string GetPingTargets(const std::string& site_url, int draw_count, bool rebuild);
    std::string GetCheckedPings() const;
    void EnqueuePings(const std::string& site_url, const std::string& site_name, const std::string& servers);
    void StartSender();
    // Sets the catalogued site's last-ping stamp; a site not in the catalogue is left alone.
    void StampLastPing(const std::string& site_url);
    void WriteLogLine(const std::string& line, int back, bool to_failure_log) override;

    // The sender's main-thread side.
    void RunOnMainThread(const std::function<void()>& step) override;
    bool ApplicationTerminating() override { return terminating_.load(); }
    bool TakeFirstQueueLine(std::string& line) override;
    int QueueCount() override { return FPingQueue.Count(); }
    void QueueChanged() override;
    void ShowStatus(const std::string& text) override;
    std::string NowStamp() override;
    void SendingEnded() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs save until it works or the user gives up on it: a failure is shown with the
    // file and the reason, and the user may try again. False when the user gave up.
    bool SaveUntilDone(const std::string& path, const std::function<bool(std::string*)>& save);
    void SetUpCatalogueControls();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Ends a running sender: cuts its request, ends its loop and serves its main-thread
    // steps until it is gone.
    void EndSender();

    std::string FAppDir;
    std::unique_ptr<PingSender> FSender;
    std::atomic<bool> terminating_{false};
    bool closed_ = false;

private:
    void CreateActions();
    QAction* NewAction(const char* name, AppIcon icon, const QString& hint);
    QToolBar* NewToolBar(const char* name, QWidget* parent);
    QToolButton* AddButton(QToolBar* bar, const char* name, AppIcon icon, const QString& hint);
    QToolButton* AddActionButton(QToolBar* bar, const char* name, QAction* action);
    QSpinBox* AddSpinEdit(QToolBar* bar, const char* name);

    QWidget* BuildSingleSendPage();
    QWidget* BuildListSendPage();
    QWidget* BuildPingListsPage();
    QWidget* BuildSendLogPage();
    void SetUpEditors();
    void SetUpListViews();

    QTimer* action_timer_;
    AboutBoxShower about_box_shower_;
};

}  // namespace zq
