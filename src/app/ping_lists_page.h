#pragma once

#include <QWidget>
#include <string>

class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace zq {

class AppState;
class EditorWidget;

// The ping-server lists page: the common servers, pinged for every site, and the selected
// servers, from which each send draws some. The user edits them here; the other pages
// read them through the shared state, and the catalogue file keeps them.
class PingListsPage final : public QWidget {
    Q_OBJECT
public:
    explicit PingListsPage(AppState& state, QWidget* parent = nullptr);

    // Shows the server lists the catalogue was loaded with.
    void ShowServerLists();
    // Puts a server at the end of the common list.
    void AddCommonServer(const QString& url);
    // The editors' texts, CP932 with CR LF line breaks.
    std::string CommonServers() const;
    std::string SelectedServers() const;

private slots:
    // "応答のない送信先を整理": lists the servers whose last five pings all failed for
    // lasting reasons and removes those the user ticks from every list, then saves the
    // catalogue (its backup keeps the old lists).
    void CleanUpServers();
    // The side list shows every server of the list on screen, in its order, with the
    // icon of its record and, as tooltip and accessible description, the record in words.
    void ShowServerRecords();
    // Moves the editor's cursor to the line of the server chosen in the side list.
    void GoToServerLine(QListWidgetItem* item);

private:
    EditorWidget* ShownEditor() const;

    AppState& state_;

    QToolBar* serverListsToolBar;
    QToolButton* cleanUpServersButton;
    QTabWidget* serverListTabs;
    QWidget* commonServersTab;
    QWidget* selectedServersTab;
    EditorWidget* commonServersEditor;
    EditorWidget* selectedServersEditor;
    QListWidget* serverRecordsList;
    // Records and typing change often: the side list follows after a short pause.
    QTimer* serverRecordsFollowTimer;
};

}  // namespace zq
