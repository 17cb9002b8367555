/*
 * A page with the common and selected server lists in two tabbed editors, a side list showing each
 * server of the visible tab with its ping record, and a button that removes unresponsive servers.
 * The constructor installs getters in the shared AppState, so other code reads the lists as CP932
 * text straight from the editors. It also relays every edit as serverListsEdited, passing the
 * negation of the editor's SettingText(). Edits and record changes start a single-shot timer whose
 * timeout rebuilds the side list, so a burst of changes gives one refresh. Switching tabs
 * refreshes at once. Each side-list row keeps its editor line number, so activating the row moves
 * the cursor there.
 */
#include "app/ping_lists_page.h"

#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/editor_widget.h"
#include "app/page_widgets.h"
#include "app/qt_text.h"
#include "app/server_cleanup_dialog.h"
#include "core/text/mb_string.h"
#include "ping/server_health.h"
#include "platform/code_page.h"
#include "platform/dialog_host.h"

namespace zq {
namespace {

// How long the side list waits for typing or a send to pause before it follows.
constexpr int kRecordsFollowMs = 250;

}  // namespace

PingListsPage::PingListsPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("pingListsPage"));
    serverListsToolBar = NewToolBar("serverListsToolBar", this);
    cleanUpServersButton = AddButton(serverListsToolBar, "cleanUpServersButton", AppIcon::CleanUpServers,
                                     QStringLiteral("応答のない送信先を整理"));
    // Shows text beside the icon, overriding the bar's icon-only default for this one button.
    cleanUpServersButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    cleanUpServersButton->setText(QStringLiteral("応答のない送信先を整理"));
    connect(cleanUpServersButton, &QToolButton::clicked, this, &PingListsPage::CleanUpServers);
    serverListTabs = NewPageTabs("serverListTabs");
    commonServersEditor = NewEditor("commonServersEditor");
    selectedServersEditor = NewEditor("selectedServersEditor");
    commonServersTab = WrapPage("commonServersTab", commonServersEditor);
    selectedServersTab = WrapPage("selectedServersTab", selectedServersEditor);
    serverListTabs->addTab(commonServersTab, QStringLiteral("共通Ping送信先"));
    serverListTabs->addTab(selectedServersTab, QStringLiteral("選択Ping送信先"));
    const QString common = QStringLiteral("すべての送信で使うPing送信先のURL (1行に1つ)");
    const QString selected = QStringLiteral("送信のたびにランダムに選ばれるPing送信先のURL (1行に1つ)");
    GiveTabToolTips(serverListTabs, {common, selected});
    GiveToolTip(commonServersEditor, common);
    GiveToolTip(selectedServersEditor, selected);
    serverRecordsList = new QListWidget(this);
    serverRecordsList->setObjectName(QStringLiteral("serverRecordsList"));
    serverRecordsList->setAccessibleName(QStringLiteral("送信先の記録"));
    GiveToolTip(
        serverRecordsList,
        QStringLiteral("表示中の一覧の送信先と、それぞれの送信の記録 (ダブルクリックでその行へ移動)"));
    serverRecordsList->setUniformItemSizes(true);
    connect(serverRecordsList, &QListWidget::itemActivated, this, &PingListsPage::GoToServerLine);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("serverRecordsSplitter"));
    splitter->addWidget(serverListTabs);
    splitter->addWidget(serverRecordsList);
    // The 3:2 stretch shares extra width 60/40 between the editors and the side list.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    QVBoxLayout* layout = StackLayout(this);
    layout->addWidget(serverListsToolBar);
    layout->addWidget(splitter);

    serverRecordsFollowTimer = new QTimer(this);
    serverRecordsFollowTimer->setObjectName(QStringLiteral("serverRecordsFollowTimer"));
    serverRecordsFollowTimer->setSingleShot(true);
    serverRecordsFollowTimer->setInterval(kRecordsFollowMs);
    connect(serverRecordsFollowTimer, &QTimer::timeout, this, &PingListsPage::ShowServerRecords);
    // The timer starts only when idle, so it fires kRecordsFollowMs after the first change of a
    // burst rather than being pushed back by each keystroke.
    const auto follow = [this] {
        if (!serverRecordsFollowTimer->isActive()) serverRecordsFollowTimer->start();
    };
    connect(&state_, &AppState::serverRecordsChanged, this, follow);
    // A tab switch shows the other list's servers at once, with no wait.
    connect(serverListTabs, &QTabWidget::currentChanged, this, &PingListsPage::ShowServerRecords);

    // The shared state reads the lists through these getters, so readers see the editors' current
    // text, not a stored copy.
    state_.commonServers = [this] { return CommonServers(); };
    state_.selectedServers = [this] { return SelectedServers(); };
    for (EditorWidget* editor : {commonServersEditor, selectedServersEditor}) {
        connect(editor, &QPlainTextEdit::textChanged, &state_,
                [this, editor] { emit state_.serverListsEdited(!editor->SettingText()); });
        // Typing in either editor refreshes the side list after the pause, even when the edited
        // editor is not the one shown.
        connect(editor, &QPlainTextEdit::textChanged, this, follow);
    }
}

EditorWidget* PingListsPage::ShownEditor() const {
    return serverListTabs->currentIndex() == 1 ? selectedServersEditor : commonServersEditor;
}

void PingListsPage::ShowServerRecords() {
    // Stops any pending follow, since this refresh already covers it.
    serverRecordsFollowTimer->stop();
    const EditorWidget* editor = ShownEditor();
    const QStringList lines = editor->Lines();
    // Repainting is paused so the rebuilt rows paint once.
    serverRecordsList->setUpdatesEnabled(false);
    // row counts only the lines that get a row. Existing items are reused in place and surplus
    // ones are deleted after the loop, so the list is never cleared wholesale.
    int row = 0;
    for (int i = 0; i < lines.size(); ++i) {
        // Lines are looked up by their trimmed CP932 form, which is the key of serverRecords. A
        // line that trims to nothing gets no row.
        const std::string url = TrimWide(ToCp932(lines[i]));
        if (url.empty()) continue;
        const auto it = state_.serverRecords.find(url);
        // A server with no record passes null on to RecordSummary and HealthOf.
        const state::ServerRecord* record = it == state_.serverRecords.end() ? nullptr : &it->second;
        QListWidgetItem* item = row < serverRecordsList->count() ? serverRecordsList->item(row)
                                                                 : new QListWidgetItem(serverRecordsList);
        ++row;
        const QString summary = FromCp932(RecordSummary(record));
        item->setText(FromCp932(url));
        item->setIcon(ServerHealthIcon(HealthOf(record), style()));
        item->setToolTip(summary);
        item->setData(Qt::AccessibleDescriptionRole, summary);
        // Stores the editor line index, not the row. Example: lines "a", "", "b" give rows 0 and 1
        // holding 0 and 2.
        item->setData(Qt::UserRole, i);
    }
    while (serverRecordsList->count() > row) delete serverRecordsList->takeItem(row);
    serverRecordsList->setUpdatesEnabled(true);
}

void PingListsPage::GoToServerLine(QListWidgetItem* item) {
    EditorWidget* editor = ShownEditor();
    // The line is looked up in the editor shown now. If the text has lost that many lines since
    // the refresh, the block is invalid and nothing moves.
    const QTextBlock block = editor->document()->findBlockByNumber(item->data(Qt::UserRole).toInt());
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    editor->setTextCursor(cursor);
    editor->setFocus();
}

void PingListsPage::AddCommonServer(const QString& url) {
    if (!commonServersEditor->document()->isEmpty())
        commonServersEditor->AppendLine(url);
    else
        commonServersEditor->SetAllText(url);
}

void PingListsPage::ShowServerLists() {
    commonServersEditor->SetAllText(FromCp932(state_.catalogue.common_pings));
    selectedServersEditor->SetAllText(FromCp932(state_.catalogue.selected_pings));
}

std::string PingListsPage::CommonServers() const {
    return ToCp932(commonServersEditor->CrLfText());
}

std::string PingListsPage::SelectedServers() const {
    return ToCp932(selectedServersEditor->CrLfText());
}

void PingListsPage::CleanUpServers() {
    // Candidates come from both editors and the personal lists, judged against the recorded pings.
    const auto dead = DeadServers(ServersOfLists(CommonServers(), SelectedServers(), state_.personalPings),
                                  state_.serverRecords);
    ServerCleanupDialog dialog(dead, state_.serverRecords, window());
    if (dialog.exec() != QDialog::Accepted) return;
    const std::set<std::string> ticked = dialog.TickedServers();
    // Accepting with nothing ticked changes nothing and saves nothing.
    if (ticked.empty()) return;
    const std::string common = CommonServers();
    const std::string selected = SelectedServers();
    // Each editor is rewritten only when a ticked server was in it, so an untouched list keeps its
    // text and raises no edit.
    if (const std::string kept = WithoutServers(common, ticked); kept != common)
        commonServersEditor->SetAllText(FromCp932(kept));
    if (const std::string kept = WithoutServers(selected, ticked); kept != selected)
        selectedServersEditor->SetAllText(FromCp932(kept));
    // The personal lists are changed in the state directly; sitesChanged goes out only when one of
    // them lost a server.
    if (RemoveServersFromPersonalLists(state_.personalPings, ticked)) emit state_.sitesChanged();
    std::string error;
    // When saveCatalogue is unset nothing is saved and no error is shown. On failure the message
    // names the catalogue path and the error, both converted from UTF-8 to CP932 for the dialog
    // host.
    if (state_.saveCatalogue && !state_.saveCatalogue(&error))
        CurrentDialogHost().ShowError(Sjis("ファイルを保存できませんでした") + "\r\n" +
                                      Utf8ToCp932(state_.CataloguePath()) + "\r\n" + Utf8ToCp932(error) +
                                      "\r\n\r\n" + Sjis("終了時にもう一度保存します。"));
}

}  // namespace zq
