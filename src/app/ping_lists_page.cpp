#include "app/ping_lists_page.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/editor_widget.h"
#include "app/page_widgets.h"
#include "app/qt_text.h"

namespace zq {

PingListsPage::PingListsPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("pingListsPage"));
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
    StackLayout(this)->addWidget(serverListTabs);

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

}  // namespace zq
