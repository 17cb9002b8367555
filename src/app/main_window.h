#pragma once

#include <QMainWindow>
#include <atomic>
#include <functional>

#include <memory>
#include <string>

#include "app/app_icons.h"
#include "core/text/LightStr.h"
#include "ping/SendPingsThread.h"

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
class QTreeWidget;

namespace zq {

class EditorWidget;

// The main window: four pages (single send, list send, ping server lists, send logs), their
// tool bars and the commands. The controls carry the names the rest of the program knows
// them by, as member names and as object names. Lists and controls are public: the
// commands, the workers' main-thread steps and the tests of every feature reach them by name.
class TForm1 final : public QMainWindow, public SendPingsHost {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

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
    TLightStrings FFileBuffer{"="};
    TLightStrings FShownSites{"\t"};
    TLightStrings FAllSites{"\t"};
    TLightStrings FPersonalPings{"\t"};
    TLightStrings FPingQueue{"\t"};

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
    QTreeWidget* ftBlogCategories;
    QTableView* lvSiteList;
    QLabel* lbEditURL;
    EditorWidget* edPersonalPingList;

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

public:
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
    // Saves text to the data folder; on failure asks whether to try again. False when the
    // user gave up on it.
    bool SaveDataFile(const char* file_name, const std::string& text);
    // Ends a running sender: cuts its request, ends its loop and serves its main-thread
    // steps until it is gone.
    void EndSender();

    std::string FAppDir;
    std::unique_ptr<TZQSendPings> FSender;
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
