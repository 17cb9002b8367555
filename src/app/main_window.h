#pragma once

#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/app_icons.h"
#include "app/app_state.h"
#include "ping/ping_sender.h"

class QAction;
class QCloseEvent;
class QLabel;
class QTabWidget;
class QTimer;

namespace zq {

class ListSendPage;
class PingListsPage;
class RegistrationDialog;
class SendLogPage;
class SingleSendPage;
class UpdateCheckController;

// The main window: the four pages (single send, list send, ping-server lists, send log),
// the status bar, the action list and the state the pages share. It runs the start-up and
// close sequences and is the ping sender's main-thread side. What the pages do is theirs;
// the window only carries requests between them and the workers.
class MainWindow final : public QMainWindow, public SendPingsHost {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Restores the saved state before the window is shown: seeds the draws, chooses the
    // data folder (data_folder, or the usual choice when empty), loads the catalogue and
    // the failure log and makes the first draw of ping servers.
    void StartUp(const std::string& data_folder = std::string());
    // On a first start (no catalogue file was found) asks whether to put one widely used
    // ping server into the common list; does nothing otherwise. Called once the window shows.
    void OfferStarterServer();

    // The state the pages share: the catalogue, the shown sites, the ping queue, the
    // running flags.
    AppState& State() { return state_; }
    // The update checks: the check of every site and the checks of single sites.
    UpdateCheckController& UpdateChecks() { return *update_checks_; }
    // The site registration dialog, made once and kept (the settings keep its place).
    RegistrationDialog* Registration() { return registrationDialog; }

    // Enables each command by the running flags. A timer calls it several times a second,
    // so a flag changed by a worker shows within a moment; callers that changed a flag on
    // the main thread may call it at once.
    void UpdateActions();

    void SetStatusText(const QString& text);
    QString StatusText() const;

    // How the about box is shown; tests replace the modal box by a recorder.
    using AboutBoxShower = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    void SetAboutBoxShower(AboutBoxShower shower);

    // Loads the catalogue file of the data folder; false when there is none. Shows the
    // tree's error box when its text cannot be read; raises FileError when the file cannot.
    bool LoadCatalogueFile();
    // Writes the catalogue file with the server lists of the ping-lists page; false with
    // the reason in error when that fails.
    bool SaveCatalogueFile(std::string* error = nullptr);

    // Appends one queue line per server for the site; a running sender takes them too.
    void EnqueuePings(const std::string& site_url, const std::string& site_name, const std::string& servers);
    // Starts the sender unless one runs.
    void StartSender();
    // Sets the catalogued site's last-ping stamp; a site not in the catalogue is left alone.
    void StampLastPing(const std::string& site_url);

    // The sender's main-thread side.
    void RunOnMainThread(const std::function<void()>& step) override;
    bool ApplicationTerminating() override { return terminating_.load(); }
    bool TakeFirstQueueLine(std::string& line) override;
    int QueueCount() override { return state_.pingQueue.Count(); }
    void QueueChanged() override;
    void ShowStatus(const std::string& text) override;
    void WriteLogLine(const std::string& line, int back, bool to_failure_log) override;
    std::string NowStamp() override;
    void SendingEnded() override;

public slots:
    // Cuts the ping under way; the sender goes on with the next line.
    void StopSending();
    // Empties the queue and ends the sender after the ping under way.
    void AbortSending();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void SendPings(const std::string& site_url, const std::string& site_name, const std::string& servers);
    void ShowAboutBox();
    // The update check of every site (after the user's confirmation) and its abort.
    void CheckAllSites();
    void AbortCheck();

private:
    void CreateActions();
    // Ctrl+1 to Ctrl+4 show the pages; the tabs' tooltips say so.
    void AddPageKeys();
    QAction* NewAction(const char* name, AppIcon icon, const QString& hint);
    // Runs save until it works or the user gives up on it: a failure is shown with the
    // file and the reason, and the user may try again. False when the user gave up.
    bool SaveUntilDone(const std::string& path, const std::function<bool(std::string*)>& save);
    // Ends a running sender: cuts its request, ends its loop and serves its main-thread
    // steps until it is gone.
    void EndSender();

    // Made before the pages, which keep a reference to it; the pages are freed first
    // (see the destructor).
    AppState state_;
    std::unique_ptr<PingSender> sender_;
    // Freed before state_, whose lists its checks use.
    std::unique_ptr<UpdateCheckController> update_checks_;
    std::atomic<bool> terminating_{false};
    bool closed_ = false;
    bool catalogue_found_ = true;
    // Abort was given: the sender finishes the ping under way and ends.
    bool aborting_ = false;

    QTabWidget* pageTabs;
    SingleSendPage* singleSendPage;
    ListSendPage* listSendPage;
    PingListsPage* pingListsPage;
    SendLogPage* sendLogPage;
    RegistrationDialog* registrationDialog;
    QLabel* statusBarLabel;
    QTimer* actionRefreshTimer;
    AboutBoxShower about_box_shower_;
};

}  // namespace zq
