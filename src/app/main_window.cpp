// The main window's frame: pages, status bar, the action list, and the start-up and close
// sequences.
#include "app/main_window.h"
#include "state/server_record_writer.h"
#include "state/state_store.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <ctime>

#include "app/changed_sites_sender.h"
#include "app/desktop_integration.h"
#include "app/dialog_width.h"
#include "app/list_send_page.h"
#include "app/page_widgets.h"
#include "app/ping_lists_page.h"
#include "app/qt_text.h"
#include "app/registration_dialog.h"
#include "app/send_log_page.h"
#include "app/single_send_page.h"
#include "app/update_check_controller.h"
#include "app/window_placement.h"
#include "catalogue/site_record.h"
#include "core/settings/settings_file.h"
#include "core/text/mb_string.h"
#include "ping/send_log.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/data_folder.h"
#include "platform/dialog_host.h"

namespace zq {
namespace {

// How often the commands follow the running flags. Short enough that a finished run
// re-enables its buttons at once to the eye.
constexpr int kActionRefreshMs = 50;

// Offered on a first start: the update service WordPress pings by default.
constexpr const char* kStarterServer = "http://rpc.pingomatic.com/";

void ShowModalAboutBox(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setIconPixmap(QApplication::windowIcon().pixmap(48, 48));
    WidenForTitle(box);
    box.exec();
}

std::string ExecutableDir() {
    const QString dir = QCoreApplication::applicationDirPath();
    return dir.isEmpty() ? std::string() : dir.toStdString();
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), about_box_shower_(ShowModalAboutBox) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Ping送信ツール - Tavimora 1号"));

    // The pages put the actions on their tool bars, so the actions come first.
    CreateActions();
    update_checks_ = std::make_unique<UpdateCheckController>(
        state_, [this](const std::string& text) { SetStatusText(FromCp932(text)); });
    connect(update_checks_.get(), &UpdateCheckController::checkingChanged, this, &MainWindow::UpdateActions);
    connect(update_checks_.get(), &UpdateCheckController::checkProgressed, this,
            &MainWindow::ShowCheckProgress);
    connect(update_checks_.get(), &UpdateCheckController::runEnded, this, &MainWindow::ShowCheckResult);
    state_.checkSite = [this](const std::string& url, QObject* context, std::function<void()> ended) {
        update_checks_->CheckSite(url, context, std::move(ended));
    };
    state_.saveCatalogue = [this](std::string* error) { return SaveCatalogueFile(error); };

    pageTabs = new QTabWidget(this);
    pageTabs->setObjectName(QStringLiteral("pageTabs"));
    pageTabs->setDocumentMode(true);
    singleSendPage = new SingleSendPage(state_);
    listSendPage = new ListSendPage(state_);
    pingListsPage = new PingListsPage(state_);
    sendLogPage = new SendLogPage(state_);
    pageTabs->addTab(singleSendPage, QStringLiteral("単発送信モード"));
    pageTabs->addTab(listSendPage, QStringLiteral("リスト送信モード"));
    pageTabs->addTab(pingListsPage, QStringLiteral("共通Ping送信先リスト"));
    pageTabs->addTab(sendLogPage, QStringLiteral("送信ログ"));
    setCentralWidget(pageTabs);
    AddPageKeys();
    singleSendPage->installEventFilter(this);
    listSendPage->installEventFilter(this);

    // A label rather than the status bar's own message: that message is a temporary one,
    // which every hover over a tool bar button would wipe out.
    statusBarLabel = new QLabel(this);
    statusBarLabel->setObjectName(QStringLiteral("statusBarLabel"));
    statusBar()->addWidget(statusBarLabel, 1);
    checkProgressLabel = new QLabel(this);
    checkProgressLabel->setObjectName(QStringLiteral("checkProgressLabel"));
    checkProgressLabel->setToolTip(QStringLiteral("すべてのサイトの更新チェックの進み具合"));
    checkProgressLabel->setAccessibleName(checkProgressLabel->toolTip());
    statusBar()->addPermanentWidget(checkProgressLabel);
    checkProgressLabel->hide();

    connect(&state_, &AppState::sendRequested, this, &MainWindow::SendPings);
    connect(&state_, &AppState::announceRequested, this, &MainWindow::SendAnnouncements);
    connect(&state_, &AppState::aboutRequested, this, &MainWindow::ShowAboutBox);
    connect(&state_, &AppState::siteTransferred, this,
            [this] { pageTabs->setCurrentWidget(singleSendPage); });

    registrationDialog = new RegistrationDialog(
        state_, [this](std::string* error) { return SaveCatalogueFile(error); }, this);
    connect(&state_, &AppState::newSiteRequested, registrationDialog, &RegistrationDialog::OpenForNewSite);
    connect(&state_, &AppState::siteEditRequested, registrationDialog,
            [this](const std::string& line) { registrationDialog->OpenForSite(ParseSiteLine(line)); });
    // The settings keep the dialog's place across runs.
    KeepRegistrationDialogPlacement(registrationDialog);
    // A first start shows every column of the site list where the screen has room; the
    // settings replace this with the user's own size.
    PlaceForFirstStart(this, QSize(listSendPage->WidthShowingAllColumns(), 0));
    desktop_ = new DesktopIntegration(this);
    desktop_->AddMenuCommand(state_.actions.checkAllSites, QStringLiteral("更新チェック"));
    desktop_->AddMenuCommand(state_.actions.pingChangedSites, QStringLiteral("更新されたサイトにPing送信"));
    changed_sites_ = new ChangedSitesSender(state_, *update_checks_, this);
    connect(&state_, &AppState::nextAutoCheckChanged, this, &MainWindow::ShowTrayStatus);
    ShowTrayStatus();

    actionRefreshTimer = new QTimer(this);
    connect(actionRefreshTimer, &QTimer::timeout, this, &MainWindow::UpdateActions);
    actionRefreshTimer->start(kActionRefreshMs);
    UpdateActions();
}

MainWindow::~MainWindow() {
    // A window destroyed without being closed still must not leave a sender behind
    // that uses its lists.
    terminating_ = true;
    update_checks_->AbortAll();
    EndSender();
    update_checks_->EndAll();
    // The pages and the dialog hold the shared state and views bound to its lists: they go
    // before it.
    delete registrationDialog;
    delete pageTabs;
}

QAction* MainWindow::NewAction(const char* name, AppIcon icon, const QString& hint) {
    auto* action = new QAction(LoadAppIcon(icon, style()), hint, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    return action;
}

void MainWindow::CreateActions() {
    WindowActions& actions = state_.actions;
    actions.stopSending =
        NewAction("stopSendingAction", AppIcon::StopCurrent, QStringLiteral("現在送信中のPing送信を中止"));
    actions.abortSending = NewAction("abortSendingAction", AppIcon::Abort, QStringLiteral("Ping送信を中断"));
    actions.checkAllSites = NewAction("checkAllSitesAction", AppIcon::CheckAll,
                                      QStringLiteral("すべてのサイトの更新状況をチェックする"));
    actions.abortCheck =
        NewAction("abortCheckAction", AppIcon::Abort, QStringLiteral("RSSチェックを中断する"));
    actions.sendSingle = NewAction("sendSingleAction", AppIcon::Send, QStringLiteral("単発Ping送信開始"));
    actions.sendSelectedSite =
        NewAction("sendSelectedSiteAction", AppIcon::Send, QStringLiteral("選択したサイトでPing送信を開始"));
    actions.pingChangedSites = NewAction("pingChangedSitesAction", AppIcon::SendChanged,
                                         QStringLiteral("更新されたサイトにPing送信"));

    // The two send actions run their pages' commands; the pages connect them.
    connect(actions.stopSending, &QAction::triggered, this, &MainWindow::StopSending);
    connect(actions.abortSending, &QAction::triggered, this, &MainWindow::AbortSending);
    connect(actions.checkAllSites, &QAction::triggered, this, &MainWindow::CheckAllSites);
    connect(actions.abortCheck, &QAction::triggered, this, &MainWindow::AbortCheck);

    const QList<QKeySequence> send_keys{QKeySequence(Qt::CTRL | Qt::Key_Return),
                                        QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    GiveKeys(actions.sendSingle, send_keys, QStringLiteral("Ctrl+Enter"));
    GiveKeys(actions.sendSelectedSite, send_keys, QStringLiteral("Ctrl+Enter"));
    GiveKeys(actions.stopSending, {QKeySequence(Qt::Key_Escape)}, QStringLiteral("Esc"));
    GiveKeys(actions.checkAllSites, {QKeySequence(Qt::Key_F5)}, QStringLiteral("F5"));
    // Stop and the check work on every page, the send log among them, where a send
    // leaves the user. Each send key works on its own page only, through its button.
    addAction(actions.stopSending);
    addAction(actions.checkAllSites);
}

void MainWindow::AddPageKeys() {
    static const char* const names[] = {"showSingleSendPageAction", "showListSendPageAction",
                                        "showPingListsPageAction", "showSendLogPageAction"};
    for (int i = 0; i < pageTabs->count(); ++i) {
        const QString keys = QStringLiteral("Ctrl+%1").arg(i + 1);
        auto* show_page = new QAction(pageTabs->tabText(i), this);
        show_page->setObjectName(QString::fromLatin1(names[i]));
        show_page->setShortcut(QKeySequence(keys));
        connect(show_page, &QAction::triggered, this, [this, i] { pageTabs->setCurrentIndex(i); });
        addAction(show_page);
        pageTabs->setTabToolTip(i, HintWithKeys(pageTabs->tabText(i), keys));
    }
}

void MainWindow::UpdateActions() {
    const bool sending = state_.sending.load();
    const bool checking = state_.checking.load();
    const WindowActions& actions = state_.actions;
    actions.stopSending->setEnabled(sending);
    // Aborted once, the sender only finishes the ping under way: a second Abort has
    // nothing left to do.
    actions.abortSending->setEnabled(sending && !aborting_);
    actions.abortCheck->setEnabled(checking);
    // Sending stays possible while a sender runs: a second send joins the same queue.
    actions.checkAllSites->setEnabled(!checking);
    actions.sendSingle->setEnabled(!checking);
    actions.sendSelectedSite->setEnabled(!checking);
    actions.pingChangedSites->setEnabled(!checking);
}

void MainWindow::SetStatusText(const QString& text) {
    statusBarLabel->setText(text);
}

QString MainWindow::StatusText() const {
    return statusBarLabel->text();
}

void MainWindow::SetAboutBoxShower(AboutBoxShower shower) {
    about_box_shower_ = shower ? std::move(shower) : AboutBoxShower(ShowModalAboutBox);
}

void MainWindow::ShowAboutBox() {
    about_box_shower_(this, QStringLiteral("Tavimora 1号について"),
                      QStringLiteral("Ping送信ツール Tavimora 1号 Version 1.0\n"
                                     "Tavimora 開発チームがお届けします"));
}

void MainWindow::CheckAllSites() {
    update_checks_->CheckAllSites();
}

void MainWindow::AbortCheck() {
    update_checks_->AbortCheck();
}

void MainWindow::ShowCheckProgress(const CheckProgress& progress) {
    checkProgressLabel->setText(
        QStringLiteral("更新チェック中 %1/%2").arg(progress.done).arg(progress.total));
    checkProgressLabel->show();
}

void MainWindow::ShowCheckResult(const CheckProgress& progress, bool aborted) {
    checkProgressLabel->hide();
    const QString summary = CheckSummaryText(progress, aborted, state_.lastRunFailedCount);
    SetStatusText(summary);
    last_check_line_ = QStringLiteral("前回の更新チェック (%1): ")
                           .arg(QTime::currentTime().toString(QStringLiteral("H:mm"))) +
                       summary;
    ShowTrayStatus();
}

void MainWindow::ShowTrayStatus() {
    QStringList lines;
    if (!last_check_line_.isEmpty()) lines.append(last_check_line_);
    const QDateTime next = state_.NextAutoCheck();
    lines.append(next.isValid() ? QStringLiteral("次回の更新チェック: ") +
                                      ScheduledTimeText(next, QDateTime::currentDateTime())
                                : QStringLiteral("自動チェックなし"));
    desktop_->SetStatusLines(lines.join(QLatin1Char('\n')));
}

// ---- Start-up ----

bool MainWindow::StartUp(const std::string& data_folder) {
    SeedRandom(
        static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    std::string& folder = state_.dataFolder;
    folder = data_folder.empty() ? ChooseDataFolder(ExecutableDir()) : data_folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';

    // Nothing of the folder is read before it is ours: what another copy saves later
    // would otherwise be overwritten by what this one read now.
    if (!LockDataFolder()) return false;
    RemoveLeftoverTemporaries(folder);

    // The settings choose the catalogue file and the draw counts of the first draw.
    RestoreSettings();
    // The catalogue comes next: the first draw uses its server lists, and the tree shows
    // its categories.
    catalogue_found_ = LoadCatalogueFile();
    OpenStateStore();
    // The store keeps the schedule's next run from the last start.
    changed_sites_->StartSchedule();
    emit state_.categoriesChanged();
    singleSendPage->DrawServers();
    listSendPage->ShowFirstCategory();
    sendLogPage->LoadFailureLog(folder + kFailureLogFileName);
    ShowFirstPages(this);
    started_ = true;
    // Late enough not to delay the first paint or a quick first action.
    constexpr int kRememberCatalogueDelayMs = 2000;
    if (catalogue_found_)
        QTimer::singleShot(kRememberCatalogueDelayMs, this, &MainWindow::RememberCatalogueOnDisk);

    // A newcomer starts typing the site to ping.
    singleSendPage->setFocus();
    return true;
}

void MainWindow::OfferStarterServer() {
    if (catalogue_found_) return;
    // Asked, never done silently: the user decides where the sites are announced.
    const std::string question = Sjis("Ping送信先がまだ登録されていません。") + "\r\n\r\n" +
                                 Sjis("広く使われている更新通知サービス（WordPressの標準の送信先）") +
                                 "\r\n" + kStarterServer + "\r\n" + Sjis("を共通Ping送信先に登録しますか？");
    if (CurrentDialogHost().AskYesNo(question, false) != DialogResult::Yes) return;
    pingListsPage->AddCommonServer(QString::fromLatin1(kStarterServer));
}

bool MainWindow::LoadCatalogueFile() {
    const std::string path = state_.CataloguePath();
    const CatalogueLoadReport report = LoadCatalogueReporting(path, state_.catalogue);
    if (!report.error.empty()) throw FileError(report.error);
    if (!report.found) return false;
    // Copied before anything can save over it: what the load could not read is in the
    // copy only.
    std::string copy, copy_error;
    if (report.Damaged()) copy = KeepDamagedCopy(path, std::time(nullptr), &copy_error);
    pingListsPage->ShowServerLists();
    ShowErrorUnless(TreeLoadErrorMessage(), !report.tree_unreadable);
    if (report.Damaged())
        CurrentDialogHost().ShowError(CatalogueDamageMessage(report, Utf8ToCp932(copy), copy_error));
    return true;
}

bool MainWindow::SaveCatalogueFile(std::string* error) {
    state_.catalogue.common_pings = state_.commonServers();
    state_.catalogue.selected_pings = state_.selectedServers();
    return SaveCatalogue(state_.CataloguePath(), state_.catalogue, error, &catalogue_save_memo_);
}

void MainWindow::RememberCatalogueOnDisk() {
    if (closed_ || catalogue_save_memo_.valid) return;
    // The lists as the pages hold them, as a save would take them.
    state_.catalogue.common_pings = state_.commonServers();
    state_.catalogue.selected_pings = state_.selectedServers();
    CatalogueFileMatches(state_.CataloguePath(), state_.catalogue, &catalogue_save_memo_);
}

// ---- Closing ----

bool MainWindow::SaveUntilDone(const std::string& path, const std::function<bool(std::string*)>& save) {
    for (;;) {
        std::string error;
        if (save(&error)) return true;
        // Closing anyway would lose what the file should have kept, so the user decides.
        const std::string question = Sjis("ファイルを保存できませんでした") + "\r\n" + Utf8ToCp932(path) +
                                     "\r\n" + Utf8ToCp932(error) + "\r\n\r\n" +
                                     Sjis("もう一度保存しますか？");
        if (CurrentDialogHost().AskYesNo(question, false) != DialogResult::Yes) return false;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        if (started_) SaveAtClose();
        // Stop, then Abort: the ping under way is cut and judged a failure, and its
        // failure-log line comes after the file was saved.
        terminating_ = true;
        StopSending();
        AbortSending();
        update_checks_->AbortAll();
        EndSender();
        update_checks_->EndAll();
    }
    event->accept();
}

}  // namespace zq
