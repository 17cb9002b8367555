#include "app/ping_lists_page.h"

#include <QTabWidget>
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

PingListsPage::PingListsPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("pingListsPage"));
    serverListsToolBar = NewToolBar("serverListsToolBar", this);
    cleanUpServersButton = AddButton(serverListsToolBar, "cleanUpServersButton", AppIcon::CleanUpServers,
                                     QStringLiteral("応答のない送信先を整理"));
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
    QVBoxLayout* layout = StackLayout(this);
    layout->addWidget(serverListsToolBar);
    layout->addWidget(serverListTabs);

    state_.commonServers = [this] { return CommonServers(); };
    state_.selectedServers = [this] { return SelectedServers(); };
    for (EditorWidget* editor : {commonServersEditor, selectedServersEditor}) {
        connect(editor, &QPlainTextEdit::textChanged, &state_,
                [this, editor] { emit state_.serverListsEdited(!editor->SettingText()); });
    }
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
    const auto dead = DeadServers(ServersOfLists(CommonServers(), SelectedServers(), state_.personalPings),
                                  state_.serverRecords);
    ServerCleanupDialog dialog(dead, state_.serverRecords, window());
    if (dialog.exec() != QDialog::Accepted) return;
    const std::set<std::string> ticked = dialog.TickedServers();
    if (ticked.empty()) return;
    const std::string common = CommonServers();
    const std::string selected = SelectedServers();
    if (const std::string kept = WithoutServers(common, ticked); kept != common)
        commonServersEditor->SetAllText(FromCp932(kept));
    if (const std::string kept = WithoutServers(selected, ticked); kept != selected)
        selectedServersEditor->SetAllText(FromCp932(kept));
    if (RemoveServersFromPersonalLists(state_.personalPings, ticked)) emit state_.sitesChanged();
    std::string error;
    if (state_.saveCatalogue && !state_.saveCatalogue(&error))
        CurrentDialogHost().ShowError(Sjis("ファイルを保存できませんでした") + "\r\n" +
                                      Utf8ToCp932(state_.CataloguePath()) + "\r\n" + Utf8ToCp932(error) +
                                      "\r\n\r\n" + Sjis("終了時にもう一度保存します。"));
}

}  // namespace zq
