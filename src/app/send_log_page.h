#pragma once

#include <QWidget>
#include <optional>
#include <string>

class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

namespace zq {

class AppState;
class EditorWidget;

// The send-log page: the send log (a line per ping and per run), the failure log (kept in
// a file between runs) and the ping queue. The main window writes here what the sender
// reports.
class SendLogPage final : public QWidget {
    Q_OBJECT
public:
    explicit SendLogPage(AppState& state, QWidget* parent = nullptr);

    // Appends text to the send log; every line break in it starts another line. Returns
    // the number of the first line it became.
    int AppendToSendLog(const QString& text);
    // Replaces the send log's line number line_number, or appends line when there is no
    // such line.
    void ReplaceSendLogLine(int line_number, const std::string& line);
    // Replaces the line `back` lines from the end of a log, or appends line when there is
    // no such line.
    void WriteLogLine(const std::string& line, int back, bool to_failure_log);
    // The queue view follows the queue.
    void ShowQueue();

    // Loads the failure log file when there is one, every line of it: a NUL byte (from a
    // damaged or hand-edited file) is left out of the editor instead of ending the text.
    // The editor takes the lines when they are first needed: shown, written to or
    // cleared. A log kept for years runs to megabytes, and most runs never look at it.
    void LoadFailureLog(const std::string& path);
    // False when the file exists but could not be read: saving the editor over it would
    // lose what the file holds, so it is left as it is.
    bool MayReplaceFailureLog() const { return failure_log_readable_; }
    // Writes the failure log's lines, each followed by CR LF; false with the reason in
    // error when that fails.
    bool SaveFailureLog(const std::string& path, std::string* error) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void ClearFailureLog();

private:
    // Puts the lines loaded from the file, when they are still waiting, into the editor.
    void ShowLoadedFailureLog();

    AppState& state_;
    bool failure_log_readable_ = true;
    // The failure log file's text (CP932, without NUL bytes) while the editor waits for it.
    std::optional<std::string> unshown_failure_log_;

    QToolBar* sendLogToolBar;
    QToolButton* logStopSendingButton;
    QToolButton* logAbortSendingButton;
    QToolButton* clearFailureLogButton;
    QTabWidget* logTabs;
    QWidget* sendLogTab;
    QWidget* failureLogTab;
    QWidget* pingQueueTab;
    EditorWidget* sendLogEditor;
    EditorWidget* failureLogEditor;
    QTableView* pingQueueList;
};

}  // namespace zq
