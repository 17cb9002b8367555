#include "app/main_window.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/check_list.h"
#include "app/editor_widget.h"

namespace zq {
namespace {

// How often the commands follow the running flags. Short enough that a finished run
// re-enables its buttons at once to the eye.
constexpr int kActionRefreshMs = 50;

void ShowModalAboutBox(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::about(parent, title, text);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), about_box_shower_(ShowModalAboutBox) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Ping送信ツール - Tavimora 1号"));

    CreateActions();

    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->setDocumentMode(true);
    pcMain->addTab(BuildSingleSendPage(), QStringLiteral("単発送信モード"));
    pcMain->addTab(BuildListSendPage(), QStringLiteral("リスト送信モード"));
    pcMain->addTab(BuildPingListsPage(), QStringLiteral("共通Ping送信先リスト"));
    pcMain->addTab(BuildSendLogPage(), QStringLiteral("送信ログ"));
    setCentralWidget(pcMain);

    // A label rather than the status bar's own message: that message is a temporary one,
    // which every hover over a tool bar button would wipe out.
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(StatusBar1, 1);

    SetUpEditors();
    SetUpListViews();
    SetUpCatalogueControls();
    resize(621, 418);

    action_timer_ = new QTimer(this);
    connect(action_timer_, &QTimer::timeout, this, &MainWindow::UpdateActions);
    action_timer_->start(kActionRefreshMs);
    UpdateActions();
}

QAction* MainWindow::NewAction(const char* name, AppIcon icon, const QString& hint) {
    auto* action = new QAction(LoadAppIcon(icon, style()), hint, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    return action;
}

void MainWindow::CreateActions() {
    acStopSendingPing =
        NewAction("acStopSendingPing", AppIcon::StopCurrent, QStringLiteral("現在送信中のPing送信を中止"));
    acAbortSendingPings = NewAction("acAbortSendingPings", AppIcon::Abort, QStringLiteral("Ping送信を中断"));
    acRSSChecking = NewAction("acRSSChecking", AppIcon::CheckAll,
                              QStringLiteral("すべてのサイトの更新状況をチェックする"));
    acAbortRss = NewAction("acAbortRss", AppIcon::Abort, QStringLiteral("RSSチェックを中断する"));
    acSingleSendPings = NewAction("acSingleSendPings", AppIcon::Send, QStringLiteral("単発Ping送信開始"));
    acSelectedSendPings =
        NewAction("acSelectedSendPings", AppIcon::Send, QStringLiteral("選択したサイトでPing送信を開始"));

    connect(acStopSendingPing, &QAction::triggered, this, &MainWindow::StopSending);
    connect(acAbortSendingPings, &QAction::triggered, this, &MainWindow::AbortSending);
    connect(acRSSChecking, &QAction::triggered, this, &MainWindow::acRSSCheckingExecute);
    connect(acAbortRss, &QAction::triggered, this, &MainWindow::acAbortRssExecute);
    connect(acSingleSendPings, &QAction::triggered, this, &MainWindow::SendSingle);
    connect(acSelectedSendPings, &QAction::triggered, this, &MainWindow::SendSelectedSite);
}

void MainWindow::UpdateActions() {
    const bool sending = FSending.load();
    const bool checking = FChecking.load();
    acStopSendingPing->setEnabled(sending);
    acAbortSendingPings->setEnabled(sending);
    acAbortRss->setEnabled(checking);
    // Sending stays possible while a sender runs: a second send joins the same queue.
    acRSSChecking->setEnabled(!checking);
    acSingleSendPings->setEnabled(!checking);
    acSelectedSendPings->setEnabled(!checking);
}

void MainWindow::SetStatusText(const QString& text) {
    StatusBar1->setText(text);
}

QString MainWindow::StatusText() const {
    return StatusBar1->text();
}

void MainWindow::SetAboutBoxShower(AboutBoxShower shower) {
    about_box_shower_ = shower ? std::move(shower) : AboutBoxShower(ShowModalAboutBox);
}

void MainWindow::tbAboutClick() {
    about_box_shower_(this, QStringLiteral("Tavimora 1号について"),
                      QStringLiteral("Ping送信ツール Tavimora 1号 Version 1.0\n"
                                     "Tavimora 開発チームがお届けします"));
}

void MainWindow::tbAllCheckedClick(QToolButton* button) {
    const bool tick = button->property("tag").toInt() == 0;
    TickAll(clbPingList, tick);
    TickAll(clbSinglePingList, tick);
}

void MainWindow::tbCheckSiteNameClick() {
    // TODO: fill the site title from the site's feed.
}

void MainWindow::acRSSCheckingExecute() {
    // TODO: start the update check of every site.
}

void MainWindow::acAbortRssExecute() {
    // TODO: abort the update check.
}

}  // namespace zq
