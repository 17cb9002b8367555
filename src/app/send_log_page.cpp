/*
 * Builds the send-log page: a toolbar, then tabs for the send log, the failure log and the ping
 * queue list, which is bound to the application state's queue. The main window writes lines here
 * by appending, by replacing a numbered line, or by replacing a line counted from the end. The
 * failure log file's text is held as a pending CP932 string until the editor takes it: when the
 * editor is first shown, first written to or cleared. Saving uses that pending string if the
 * editor never took it; otherwise it reads the editor's lines and writes them as CP932 with CR LF.
 */
#include "app/send_log_page.h"

#include <QEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/app_state.h"
#include "app/editor_widget.h"
#include "app/list_rows.h"
#include "app/list_view.h"
#include "app/page_widgets.h"
#include "app/qt_text.h"
#include "core/text/mb_string.h"
#include "core/text/sections.h"
#include "ping/ping_queue.h"
#include "ping/send_log.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

const QColor kOlive(128, 128, 0);
const QColor kRed(255, 0, 0);

QTextCharFormat BoldFormat(const QColor& foreground) {
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(foreground);
    return format;
}

// The failure log file's bytes for lines each followed by LF: CP932, each line followed
// by CR LF. One conversion of the whole text: a log runs to a hundred thousand lines.
std::string FailureLogFileText(const QString& lf_lines) {
    const std::string cp932 = ToCp932(lf_lines);
    std::string text;
    // Room for the CP932 bytes plus one per line break, since each LF gains a CR: "a\nb\n" gives 4
    // bytes and 2 breaks, so 6 bytes for "a\r\nb\r\n".
    text.reserve(cp932.size() + static_cast<size_t>(lf_lines.count(QLatin1Char('\n'))));
    for (std::string_view rest(cp932); !rest.empty();) {
        const size_t lf = rest.find('\n');
        // A last piece with no LF after it is copied as it is, without CR LF; input that ends in
        // LF never reaches this branch.
        if (lf == std::string_view::npos) {
            text.append(rest);
            break;
        }
        text.append(rest.substr(0, lf)).append("\r\n");
        rest.remove_prefix(lf + 1);
    }
    return text;
}

}  // namespace

SendLogPage::SendLogPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("sendLogPage"));
    QVBoxLayout* layout = StackLayout(this);

    QToolBar* bar = sendLogToolBar = NewToolBar("sendLogToolBar", this);
    logStopSendingButton = AddActionButton(bar, "logStopSendingButton", state_.actions.stopSending);
    logAbortSendingButton = AddActionButton(bar, "logAbortSendingButton", state_.actions.abortSending);
    bar->addSeparator();
    clearFailureLogButton = AddButton(bar, "clearFailureLogButton", AppIcon::ClearLog,
                                      QStringLiteral("Ping送信失敗ログをクリアする"));
    layout->addWidget(bar);
    connect(clearFailureLogButton, &QToolButton::clicked, this, &SendLogPage::ClearFailureLog);

    logTabs = NewPageTabs("logTabs");
    sendLogEditor = NewEditor("sendLogEditor");
    failureLogEditor = NewEditor("failureLogEditor");
    pingQueueList = NewListView("pingQueueList");
    sendLogTab = WrapPage("sendLogTab", sendLogEditor);
    failureLogTab = WrapPage("failureLogTab", failureLogEditor);
    pingQueueTab = WrapPage("pingQueueTab", pingQueueList);
    logTabs->addTab(sendLogTab, QStringLiteral("Ping送信ログ"));
    logTabs->addTab(failureLogTab, QStringLiteral("Ping送信失敗ログ"));
    logTabs->addTab(pingQueueTab, QStringLiteral("Ping送信キュー"));
    const QStringList tips{QStringLiteral("このセッションのPing送信の記録"),
                           QStringLiteral("送信に失敗したPingの記録 (終了時に保存されます)"),
                           QStringLiteral("送信を待っているPing")};
    GiveTabToolTips(logTabs, tips);
    GiveToolTip(sendLogEditor, tips[0]);
    GiveToolTip(failureLogEditor, tips[1]);
    GiveToolTip(pingQueueList, tips[2]);
    layout->addWidget(logTabs, 1);

    // The logs are written by the program only; they keep no undo history, which would
    // otherwise grow with every line for as long as the program runs.
    for (EditorWidget* log : {sendLogEditor, failureLogEditor}) {
        log->setReadOnly(true);
        log->setUndoRedoEnabled(false);
    }
    sendLogEditor->Highlighter()->AddReservedWord(QStringLiteral("送信失敗"), [] {
        QTextCharFormat format = BoldFormat(Qt::white);
        format.setBackground(kRed);
        return format;
    }());
    sendLogEditor->Highlighter()->AddBracketPair(QLatin1Char('['), QLatin1Char(']'), BoldFormat(kOlive));
    failureLogEditor->Highlighter()->AddBracketPair(QLatin1Char('['), QLatin1Char(']'), BoldFormat(kOlive));
    failureLogEditor->Highlighter()->AddBracketPair(QLatin1Char('<'), QLatin1Char('>'), BoldFormat(kRed));

    // The filter puts the pending file lines into the editor the first time the editor is shown.
    failureLogEditor->installEventFilter(this);

    SetupListColumns(pingQueueList, Sjis("No:40 PingURL:150 サイト名:150 サイトURL:120"));
    BindListView(pingQueueList, state_.pingQueue, QueueRowCells);
    // The lines under way stay at the top of the queue, marked, until their verdict.
    ListModelOf(pingQueueList)
        ->SetRowMark(
            [](const std::string& line) {
                // Lines not under way get an empty mark and so no icon.
                return IsRunningQueueLine(line) ? RunningQueueMark() : std::string();
            },
            LoadAppIcon(AppIcon::Send, style()));
}

int SendLogPage::AppendToSendLog(const QString& text) {
    const int line_number = sendLogEditor->LineCount();
    sendLogEditor->AppendLine(text);
    return line_number;
}

void SendLogPage::ReplaceSendLogLine(int line_number, const std::string& line) {
    // A number outside 0 to LineCount()-1 falls back to appending.
    if (line_number >= 0 && line_number < sendLogEditor->LineCount())
        sendLogEditor->ReplaceLine(line_number, FromCp932(line));
    else
        sendLogEditor->AppendLine(FromCp932(line));
}

void SendLogPage::WriteLogLine(const std::string& line, int back, bool to_failure_log) {
    // The pending file lines must be in the editor first. Otherwise the count from the end would
    // miss them, and SetAllText would later overwrite the line written here.
    if (to_failure_log) ShowLoadedFailureLog();
    EditorWidget* target = to_failure_log ? failureLogEditor : sendLogEditor;
    const int n = target->LineCount();
    if (n - back >= 0 && n - back < n)
        target->ReplaceLine(n - back, FromCp932(line));
    else
        target->AppendLine(FromCp932(line));
}

void SendLogPage::ShowQueue() {
    SyncListViewCount(pingQueueList, state_.pingQueue);
}

void SendLogPage::LoadFailureLog(const std::string& path) {
    std::error_code ec;
    // With no file nothing is loaded, and failure_log_readable_ keeps its value.
    if (!std::filesystem::exists(path, ec)) return;
    std::optional<std::string> text = zq::LoadFailureLog(path);
    // An existing file that cannot be read makes MayReplaceFailureLog false and leaves the editor
    // as it is.
    failure_log_readable_ = text.has_value();
    if (!text) return;
    std::erase(*text, '\0');
    // The editor is emptied now; the loaded text replaces its contents when it is first needed.
    failureLogEditor->Clear();
    unshown_failure_log_ = std::move(*text);
}

void SendLogPage::ShowLoadedFailureLog() {
    if (!unshown_failure_log_) return;
    // The string is moved out and the optional reset before SetAllText. A moved-from optional
    // would still hold a value, and later calls would load it again.
    const std::string text = std::move(*unshown_failure_log_);
    unshown_failure_log_.reset();
    failureLogEditor->SetAllText(FromCp932(text));
}

bool SendLogPage::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on to the base filter, so the editor still handles its Show.
    if (watched == failureLogEditor && event->type() == QEvent::Show) ShowLoadedFailureLog();
    return QWidget::eventFilter(watched, event);
}

bool SendLogPage::SaveFailureLog(const std::string& path, std::string* error) const {
    // The lines the editor would have been given and would give back, without making it
    // take them: each character as the widgets hold it, the lines as the editor splits them.
    if (unshown_failure_log_)
        return zq::SaveFailureLog(
            path, ToCrLfText(Utf8ToStoredCp932(StoredCp932ToUtf8(*unshown_failure_log_))), error);
    QString lines;
    const int count = failureLogEditor->LineCount();
    // The loop stops at LineCount() lines or at the last block, whichever comes first, and gives
    // each line one LF.
    QTextBlock block = failureLogEditor->document()->firstBlock();
    for (int i = 0; i < count && block.isValid(); ++i, block = block.next())
        lines.append(block.text()).append(QLatin1Char('\n'));
    return zq::SaveFailureLog(path, FailureLogFileText(lines), error);
}

void SendLogPage::ClearFailureLog() {
    // The failure log tab is brought to the front before the question, so the user sees the log
    // the question is about.
    logTabs->setCurrentWidget(failureLogTab);
    if (UserDeclines(Sjis("Ping送信失敗ログをクリアします"), true)) return;
    // The pending file text is dropped too; otherwise a later show would bring back the lines just
    // cleared.
    unshown_failure_log_.reset();
    failureLogEditor->Clear();
}

}  // namespace zq
