#pragma once

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/app_icons.h"
#include "app/app_state.h"
#include "ping/ping_sender.h"
#include "platform/data_folder_lock.h"

class QAction;
class QCloseEvent;
class QLabel;
class QTabWidget;
class QTimer;

namespace zq {

struct AnnounceTask;
class ChangedSitesSender;
class DesktopIntegration;
struct CheckProgress;
namespace state {
class ServerRecordWriter;
class StateStore;
}  // namespace state
class SettingsFile;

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
    // data folder (data_folder, or the usual choice when empty) and locks it, loads the
    // settings, the catalogue and the failure log and makes the first draw of ping servers.
    // False when the folder is in use by another copy of the program, or cannot be
    // locked: the box saying so was shown, no file was touched, and the program ends
    // (closing the window then saves nothing). Raises FileError when the catalogue file
    // exists but cannot be read; the close saves nothing then either.
    bool StartUp(const std::string& data_folder = std::string());
    // On a first start (no catalogue file was found) asks whether to put one widely used
    // ping server into the common list; does nothing otherwise. Called once the window shows.
    void OfferStarterServer();

    // The state the pages share: the catalogue, the shown sites, the ping queue, the
    // running flags.
    AppState& State() { return state_; }
    // The update checks: the check of every site and the checks of single sites.
    UpdateCheckController& UpdateChecks() { return *update_checks_; }
    // Pinging the changed sites, by the command and by the schedule.
    ChangedSitesSender& ChangedSitesWatch() { return *changed_sites_; }
    // The tray icon, its menu and the tray's coming and going.
    DesktopIntegration& Desktop() { return *desktop_; }
    // The site registration dialog, made once and kept (the settings keep its place).
    RegistrationDialog* Registration() { return registrationDialog; }
    // The settings file, once StartUp has loaded it; null before.
    const SettingsFile* Settings() const { return settings_.get(); }

    // Gives the registration dialog's position to the settings: restored at once when
    // they are loaded already, else by StartUp, and stored at close. The dialog sizes
    // itself, so only its place is restored.
    void KeepRegistrationDialogPlacement(QWidget* dialog);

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
    // Notes, while the window is idle after the start, that the file holds the catalogue
    // as loaded, so that closing with nothing changed need not compare 20 MB.
    void RememberCatalogueOnDisk();

    // Appends one queue line per server for the site; a running sender takes them too.
    void EnqueuePings(const std::string& site_url, const std::string& site_name, const std::string& servers);
    // Starts the sender unless one runs.
    void StartSender();
    // Sets the catalogued site's last-ping stamp; a site not in the catalogue is left alone.
    void StampLastPing(const std::string& site_url);
    // Records the site's new entries as announced by the update ping just queued, and
    // names them in the send log.
    void RecordAnnouncedEntries(const std::string& site_url);
    // Names the site's new entries in the send log; true when there are any.
    bool NameNewEntries(const std::string& site_url);
    // Records the site's new entries as announced by its update pings.
    void MarkEntriesAnnounced(const std::string& site_url);
    // A judged announcement: the last update ping of a site with its verdict records the
    // site's new entries as announced.
    void AnnouncementJudged(const AnnounceTask& task);

    // The sender's main-thread side.
    void RunOnMainThread(const std::function<void()>& step) override;
    bool ApplicationTerminating() override { return terminating_.load(); }
    bool TakeQueueLine(const std::function<bool(std::string_view)>& may_start, std::string& line) override;
    int QueueCount() override;
    void QueueChanged() override;
    void QueueLineDone(const std::string& line) override;
    int ShowStatus(const std::string& text) override;
    void ReplaceSendLogLine(int line_number, const std::string& line) override;
    void AppendToFailureLog(const std::string& line) override;
    void RequestJudged(const std::string& destination, const RequestVerdict& verdict) override;
    std::string NowStamp() override;
    void SendingEnded() override;

public slots:
    // Cuts the pings under way; the sender goes on with the next lines.
    void StopSending();
    // Empties the queue; the sender ends after the pings under way, unless pings were
    // queued meanwhile, which it then sends.
    void AbortSending();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void SendPings(const std::string& site_url, const std::string& site_name, const std::string& servers);
    void SendAnnouncements(const std::vector<std::string>& lines,
                           const std::vector<std::string>& pinged_sites);
    void ShowAboutBox();
    // The update check of every site (after the user's confirmation) and its abort.
    void CheckAllSites();
    void AbortCheck();
    // "更新チェック中 12/200" beside the status text while the check of every site runs.
    void ShowCheckProgress(const zq::CheckProgress& progress);
    // The run's result in the status bar, where it stays until the next text comes, and in
    // the tray icon's tooltip.
    void ShowCheckResult(const zq::CheckProgress& progress, bool aborted);
    // The tray icon's tooltip: the last check's result and when the next one runs.
    void ShowTrayStatus();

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

    // Start-up and close of the data folder's files (main_window_files.cpp).
    // Takes the folder's lock, or shows why it cannot; false then.
    bool LockDataFolder();
    // Opens the state database, telling the user once when it had to be made anew.
    void OpenStateStore();
    // Registers the kept layout values, loads the settings file and applies them: the
    // layout values, the catalogue file's name, the windows' positions.
    void RestoreSettings();
    void RestoreWindowPlacement(QWidget* window, const char* window_name, bool keep_size);
    // Everything the close saves, in order: the pending personal list, the settings, the
    // catalogue, the failure log.
    void SaveAtClose();
    void SaveSettings();
    // The update check's schedule, automatic ping and worker count as named values.
    void RestoreWatchSettings();
    void SaveWatchSettings();

    // Made before the pages, which keep a reference to it; the pages are freed first
    // (see the destructor).
    AppState state_;
    std::unique_ptr<PingSender> sender_;
    // Freed before state_, whose lists its checks use.
    // Before the checks, which use it: members go in the reverse order.
    std::unique_ptr<state::StateStore> state_store_;
    // Writes the ping servers' verdicts to state_store_ off the main thread; freed first.
    std::unique_ptr<state::ServerRecordWriter> server_record_writer_;
    std::unique_ptr<UpdateCheckController> update_checks_;
    // A child of the window, made after update_checks_.
    ChangedSitesSender* changed_sites_ = nullptr;
    DesktopIntegration* desktop_ = nullptr;
    // The last check of every site, as the tray's tooltip says it; empty before the first.
    QString last_check_line_;
    std::atomic<bool> terminating_{false};
    bool closed_ = false;
    // StartUp has loaded the files: only then does the close save them, so a start that
    // stopped can never replace a file with what it did not read.
    bool started_ = false;
    bool catalogue_found_ = true;
    CatalogueSaveMemo catalogue_save_memo_;
    // Held from StartUp until the window goes: no other copy writes the folder meanwhile.
    std::optional<DataFolderLock> folder_lock_;
    std::unique_ptr<SettingsFile> settings_;
    QPointer<QWidget> registration_dialog_;
    // A page's splitter is laid out only once the page has been shown: until then its
    // size is no user's choice, and the loaded value is stored back instead.
    bool single_send_page_shown_ = false;
    bool list_send_page_shown_ = false;
    // Abort was given: the sender finishes the ping under way and ends.
    bool aborting_ = false;
    // Per site of the announcements queued, its update pings still without a verdict. Its
    // new entries count as announced only once the last has one: a program ended before
    // then owes them to the servers not reached (each server's own record says which).
    std::map<std::string, int> pings_awaiting_verdict_;

    QTabWidget* pageTabs;
    SingleSendPage* singleSendPage;
    ListSendPage* listSendPage;
    PingListsPage* pingListsPage;
    SendLogPage* sendLogPage;
    RegistrationDialog* registrationDialog;
    QLabel* statusBarLabel;
    QLabel* checkProgressLabel;
    QTimer* actionRefreshTimer;
    AboutBoxShower about_box_shower_;
};

}  // namespace zq
