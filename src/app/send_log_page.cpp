#include "app/send_log_page.h"

#include <QTabWidget>
#include <QTableView>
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
#include "ping/send_log.h"
#include "platform/code_page.h"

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

    SetupListColumns(pingQueueList, Sjis("No:40 PingURL:150 サイト名:150 サイトURL:120"));
    BindListView(pingQueueList, state_.pingQueue, QueueRowCells);
}

void SendLogPage::AppendToSendLog(const QString& text) {
    sendLogEditor->AppendLine(text);
}

void SendLogPage::WriteLogLine(const std::string& line, int back, bool to_failure_log) {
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
    if (!std::filesystem::exists(path, ec)) return;
    std::optional<std::string> text = zq::LoadFailureLog(path);
    failure_log_readable_ = text.has_value();
    if (!text) return;
    std::erase(*text, '\0');
    failureLogEditor->SetAllText(FromCp932(*text));
}

bool SendLogPage::SaveFailureLog(const std::string& path, std::string* error) const {
    std::string text;
    for (const QString& line : failureLogEditor->Lines()) text += ToCp932(line) + "\r\n";
    return zq::SaveFailureLog(path, text, error);
}

void SendLogPage::ClearFailureLog() {
    logTabs->setCurrentWidget(failureLogTab);
    if (UserDeclines(Sjis("Ping送信失敗ログをクリアします"), true)) return;
    failureLogEditor->Clear();
}

}  // namespace zq
