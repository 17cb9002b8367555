// The single-send page, the ping queue and the send logs: the commands that queue pings,
// the sender's main-thread side, and the saving of the failure log.
#include "app/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/category_tree_view.h"
#include "app/check_list.h"
#include "app/editor_widget.h"
#include "app/list_view.h"
#include "app/qt_text.h"
#include "core/text/mb_string.h"
#include "core/text/sections.h"
#include "ping/ping_queue.h"
#include "ping/ping_targets.h"
#include "ping/send_log.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/data_folder.h"
#include "update_check/dates.h"

namespace zq {
namespace {

constexpr int kPingIntervalMs = 100;

std::string EditorText(const EditorWidget* editor) {
    return ToCp932(editor->CrLfText());
}

// The lines of a log, each followed by CR LF, as the failure-log file holds them.
std::string LogFileText(const EditorWidget* editor) {
    std::string text;
    for (const QString& line : editor->Lines()) text += ToCp932(line) + "\r\n";
    return text;
}

std::string ExecutableDir() {
    const QString dir = QCoreApplication::applicationDirPath();
    return dir.isEmpty() ? std::string() : dir.toStdString();
}

}  // namespace

MainWindow::~MainWindow() {
    // A window destroyed without being closed still must not leave a sender behind
    // that uses its lists.
    terminating_ = true;
    EndSender();
}

void MainWindow::StartUp(const std::string& data_folder) {
    SeedRandom(
        static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    FAppDir = data_folder.empty() ? ChooseDataFolder(ExecutableDir()) : data_folder;
    if (!FAppDir.empty() && FAppDir.back() != '/') FAppDir += '/';

    // The catalogue comes first: the first draw uses its server lists, and the tree shows
    // its categories.
    LoadCatalogueFile();
    tbPingSelectorClick();
    ftBlogCategories->ShowTree(FCatalogue.tree,
                               FCatalogue.tree.Empty() ? kNoNode : FCatalogue.tree.Nodes()[0].id);
    ShowSelectedCategory();

    const std::string fault_log = FAppDir + kFailureLogFileName;
    std::error_code ec;
    if (std::filesystem::exists(fault_log, ec)) {
        const std::string text = LoadTextFile(fault_log);
        if (text != "#FileLoadError#") edPingFaultLog->SetAllText(FromCp932(text));
    }
}

// ---- Server lists and single send ----

std::string MainWindow::GetPingTargets(const std::string& site_url, int draw_count, bool rebuild) {
    const PingTargets targets =
        ChoosePingTargets(EditorText(edCommonPings), FPersonalPings.GetValue(site_url),
                          EditorText(edSelectedPings), draw_count);
    if (rebuild) {
        clbPingList->clear();
        for (const auto& item : targets.upper_items) AddCheckListItem(clbPingList, FromCp932(item), true);
        clbSinglePingList->clear();
        for (const auto& item : targets.selected_items)
            AddCheckListItem(clbSinglePingList, FromCp932(item), false);
    }
    // A drawn server that is no longer an item (the selected list was edited since the
    // last rebuild) is still queued; there is just nothing to tick.
    for (const auto& drawn : targets.drawn) {
        for (int i = 0; i < clbSinglePingList->count(); ++i) {
            QListWidgetItem* item = clbSinglePingList->item(i);
            if (EqualIgnoringCase(ToCp932(item->text()), drawn)) {
                item->setCheckState(Qt::Checked);
                break;
            }
        }
    }
    return targets.Servers();
}

std::string MainWindow::GetCheckedPings() const {
    std::string servers;
    for (const QListWidget* list : {clbPingList, clbSinglePingList})
        for (const QString& item : TickedItems(list)) servers += ToCp932(item) + "\r\n";
    return servers;
}

void MainWindow::tbPingSelectorClick() {
    GetPingTargets(ToCp932(edSiteURL->text()), seSelectedPingCount->value(), true);
}

void MainWindow::SendSingle() {
    const std::string url = TrimWide(StripTrailingSlash(ToCp932(edSiteURL->text())));
    const std::string name = TrimWide(ToCp932(edSiteTitle->text()));
    if (!ShowErrorUnless(Sjis("サイトURLが入力されていません"), !url.empty())) return;
    if (!ShowErrorUnless(Sjis("サイトタイトルが入力されていません"), !name.empty())) return;
    if (UserDeclines(Sjis("単発Ping送信を開始します"))) return;
    pcMain->setCurrentWidget(tsPingLogs);
    EnqueuePings(url, name, GetCheckedPings());
    StartSender();
    StampLastPing(url);
}

// ---- Queue and sender ----

void MainWindow::EnqueuePings(const std::string& site_url, const std::string& site_name,
                              const std::string& servers) {
    const bool running = FSender && FSending;
    if (running) FSender->SetPaused(true);
    for (const auto& line : QueueLinesFor(site_url, site_name, servers)) FPingQueue.Add(line);
    if (running) FSender->SetPaused(false);
}

void MainWindow::StartSender() {
    if (FSending) return;  // the running sender takes the new lines too
    // A sender whose run ended has lowered the flag in its last main-thread step and
    // only returns from its thread now: joining it takes no time.
    if (FSender) FSender->Join();
    // Raised here, not by the thread, so a second send right after this one sees the
    // sender running and does not start another.
    FSending = true;
    UpdateActions();
    FSender = std::make_unique<PingSender>(*this, kPingIntervalMs);
}

void MainWindow::StopSending() {
    if (FSending && FSender) FSender->Stop();
}

void MainWindow::AbortSending() {
    if (!FSending || !FSender) return;
    FPingQueue.Clear();
    FSender->Terminate();
    SyncListViewCount(lvPingQueue, FPingQueue);
}

void MainWindow::RunOnMainThread(const std::function<void()>& step) {
    if (QThread::currentThread() == thread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(
        this, [&step] { step(); }, Qt::BlockingQueuedConnection);
}

bool MainWindow::TakeFirstQueueLine(std::string& line) {
    if (FPingQueue.Count() == 0) return false;
    line = FPingQueue.Get(0);
    FPingQueue.Delete(0);
    return true;
}

void MainWindow::QueueChanged() {
    SyncListViewCount(lvPingQueue, FPingQueue);
}

void MainWindow::ShowStatus(const std::string& text) {
    // The completion line carries its own line break: in the log it leaves an empty
    // line behind it, in the one-line status bar it would only push the text out of view.
    SetStatusText(FromCp932(TrimTrailingLineBreaks(text)));
    edPingLogs->AppendLine(FromCp932(text));
}

std::string MainWindow::NowStamp() {
    return FormatStamp(CurrentDateTime());
}

void MainWindow::SendingEnded() {
    FSending = false;
    UpdateActions();
}

void MainWindow::EndSender() {
    if (!FSender) return;
    if (FSending) {
        FSender->Stop();
        FSender->Terminate();
        // The sender waits for the main thread in every cycle, so its steps are served
        // while we wait. The request in progress was cut, so the wait is short; it has
        // no bound because the lists must outlive the sender.
        while (FSending) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    FSender->Join();
    FSender.reset();
}

// ---- Logs ----

void MainWindow::WriteLogLine(const std::string& line, int back, bool to_failure_log) {
    EditorWidget* target = to_failure_log ? edPingFaultLog : edPingLogs;
    const int n = target->LineCount();
    if (n - back >= 0 && n - back < n)
        target->ReplaceLine(n - back, FromCp932(line));
    else
        target->AppendLine(FromCp932(line));
}

void MainWindow::ToolButton25Click() {
    pcLogs->setCurrentWidget(tsPingFaultLogs);
    if (UserDeclines(Sjis("Ping送信失敗ログをクリアします"), true)) return;
    edPingFaultLog->Clear();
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
        if (!FAppDir.empty()) {
            SaveUntilDone(CataloguePath(), [this](std::string* error) { return SaveCatalogueFile(error); });
            const std::string fault_log = FAppDir + kFailureLogFileName;
            SaveUntilDone(fault_log, [&](std::string* error) {
                return WriteFileAtomically(fault_log, LogFileText(edPingFaultLog), error);
            });
        }
        // Stop, then Abort: the ping under way is cut and judged a failure, and its
        // failure-log line comes after the file was saved.
        terminating_ = true;
        StopSending();
        AbortSending();
        EndSender();
    }
    event->accept();
}

}  // namespace zq
