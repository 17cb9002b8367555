/*
 * Lets a typed site be pinged to the servers ticked in two check lists: the upper one for the
 * common servers and the lower one for the selected servers. Both lists are filled from
 * AppState::DrawPingTargets, either anew (the draw button, a transferred site) or by following
 * edits of the server lists, which are delayed by a single-shot timer while the user types. Any
 * reader of the lists (send, tick all, tick drawn, showing the page) first calls
 * SettleServerLists, so an edit still waiting for its timer is applied before the lists are used.
 * Record changes are throttled by a second timer that refreshes every item's icon and tooltip, and
 * the title fetch runs on a SiteCheckRunner whose finished signal re-enables its button.
 */
#include "app/single_send_page.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/check_list.h"
#include "app/page_widgets.h"
#include "app/qt_text.h"
#include "app/site_check_runner.h"
#include "catalogue/site_registration.h"
#include "core/text/mb_string.h"
#include "core/text/site_key.h"
#include "ping/server_health.h"
#include "platform/code_page.h"
#include "platform/dialog_host.h"

namespace zq {
namespace {

// How long typing in a server editor must pause before the check lists follow it.
constexpr int kTypingPauseMs = 300;
// Changes of records are followed at most once per this many milliseconds: changes at 0, 50 and
// 100 ms give one refresh at 250 ms.
constexpr int kRecordsFollowMs = 250;

}  // namespace

SingleSendPage::SingleSendPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("singleSendPage"));
    QVBoxLayout* layout = StackLayout(this);
    layout->addWidget(BuildToolBar());
    layout->addWidget(BuildSiteFields());
    layout->addWidget(BuildCheckLists(), 1);

    connect(state_.actions.sendSingle, &QAction::triggered, this, &SingleSendPage::SendSingle);
    connect(&state_, &AppState::serversDrawn, this, &SingleSendPage::TickDrawnServers);
    connect(&state_, &AppState::siteTransferred, this, &SingleSendPage::ShowTransferredSite);
    serverListsFollowTimer = new QTimer(this);
    serverListsFollowTimer->setObjectName(QStringLiteral("serverListsFollowTimer"));
    // Each typed edit calls start() again, which restarts the running timer, so the lists follow
    // 300 ms after the last keystroke.
    serverListsFollowTimer->setSingleShot(true);
    serverListsFollowTimer->setInterval(kTypingPauseMs);
    connect(serverListsFollowTimer, &QTimer::timeout, this, &SingleSendPage::FollowServerLists);
    connect(&state_, &AppState::serverListsEdited, this, &SingleSendPage::ServerListsEdited);
    // A send of many pings changes records many times a second: the lists follow at most
    // a few times a second.
    serverRecordsFollowTimer = new QTimer(this);
    serverRecordsFollowTimer->setObjectName(QStringLiteral("serverRecordsFollowTimer"));
    serverRecordsFollowTimer->setSingleShot(true);
    serverRecordsFollowTimer->setInterval(kRecordsFollowMs);
    connect(serverRecordsFollowTimer, &QTimer::timeout, this, &SingleSendPage::ShowServerRecords);
    connect(&state_, &AppState::serverRecordsChanged, this, [this] {
        // Started only when idle and never restarted: restarting on every change would put the
        // refresh off for as long as records keep changing.
        if (!serverRecordsFollowTimer->isActive()) serverRecordsFollowTimer->start();
    });
    titleCheck = new SiteCheckRunner(this);
    connect(titleCheck, &SiteCheckRunner::finished, this, &SingleSendPage::SiteTitleFetched);

    // Enter in either field sends, as the send button does (with its confirmation).
    connect(siteUrlEdit, &QLineEdit::returnPressed, state_.actions.sendSingle, &QAction::trigger);
    connect(siteTitleEdit, &QLineEdit::returnPressed, state_.actions.sendSingle, &QAction::trigger);
    // Giving focus to the page puts the cursor in the URL edit.
    setFocusProxy(siteUrlEdit);
    setTabOrder(siteUrlEdit, siteTitleEdit);
    setTabOrder(siteTitleEdit, commonServersList);
    setTabOrder(commonServersList, selectedServersList);
}

QToolBar* SingleSendPage::BuildToolBar() {
    QToolBar* bar = singleSendToolBar = NewToolBar("singleSendToolBar", this);
    fetchSiteTitleButton = AddButton(bar, "fetchSiteTitleButton", AppIcon::FindTitle,
                                     QStringLiteral("URLからサイト名を取得する"));
    bar->addSeparator();
    singleDrawCountSpin = AddCountSpin(bar, "singleDrawCountSpin",
                                       QStringLiteral("選択Ping送信先からランダムに選ぶ送信先の数"));
    drawServersButton =
        AddButton(bar, "drawServersButton", AppIcon::Shuffle, QStringLiteral("選択Pingをランダム抽出"));
    bar->addSeparator();
    sendSingleButton = AddActionButton(bar, "sendSingleButton", state_.actions.sendSingle);
    stopSendingButton = AddActionButton(bar, "stopSendingButton", state_.actions.stopSending);
    abortSendingButton = AddActionButton(bar, "abortSendingButton", state_.actions.abortSending);
    bar->addSeparator();
    tickAllButton = AddButton(bar, "tickAllButton", AppIcon::TickAll,
                              QStringLiteral("すべてのPing送信先にチェックを入れる"));
    untickAllButton = AddButton(bar, "untickAllButton", AppIcon::UntickAll,
                                QStringLiteral("すべてのPing送信先のチェックを外す"));
    bar->addSeparator();
    singleSendAboutButton =
        AddButton(bar, "singleSendAboutButton", AppIcon::About, QStringLiteral("Tavimora 1号について"));

    connect(fetchSiteTitleButton, &QToolButton::clicked, this, &SingleSendPage::FetchSiteTitle);
    connect(drawServersButton, &QToolButton::clicked, this, &SingleSendPage::DrawServers);
    connect(tickAllButton, &QToolButton::clicked, this, [this] { TickAllServers(true); });
    connect(untickAllButton, &QToolButton::clicked, this, [this] { TickAllServers(false); });
    connect(singleSendAboutButton, &QToolButton::clicked, &state_, &AppState::aboutRequested);
    return bar;
}

QWidget* SingleSendPage::BuildSiteFields() {
    // The grid's right margin keeps both edits 10 px short of the panel's right edge at
    // every window width.
    siteFieldsPanel = new QWidget(this);
    siteFieldsPanel->setObjectName(QStringLiteral("siteFieldsPanel"));
    auto* grid = new QGridLayout(siteFieldsPanel);
    // The margins are left, top, right and bottom.
    grid->setContentsMargins(8, 6, 10, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    siteUrlEdit = new QLineEdit(siteFieldsPanel);
    siteUrlEdit->setObjectName(QStringLiteral("siteUrlEdit"));
    siteTitleEdit = new QLineEdit(siteFieldsPanel);
    siteTitleEdit->setObjectName(QStringLiteral("siteTitleEdit"));
    auto* url_label = new QLabel(QStringLiteral("サイトURL"), siteFieldsPanel);
    auto* title_label = new QLabel(QStringLiteral("サイトタイトル"), siteFieldsPanel);
    url_label->setBuddy(siteUrlEdit);
    title_label->setBuddy(siteTitleEdit);
    GiveToolTip(siteUrlEdit, QStringLiteral("Pingで更新を知らせるサイトのURL (Enter: 送信)"));
    GiveToolTip(siteTitleEdit, QStringLiteral("Pingで更新を知らせるサイトのタイトル (Enter: 送信)"));
    grid->addWidget(url_label, 0, 0);
    grid->addWidget(siteUrlEdit, 0, 1);
    grid->addWidget(title_label, 1, 0);
    grid->addWidget(siteTitleEdit, 1, 1);
    grid->setColumnStretch(1, 1);
    return siteFieldsPanel;
}

QSplitter* SingleSendPage::BuildCheckLists() {
    checkListSplitter = new QSplitter(Qt::Vertical, this);
    checkListSplitter->setObjectName(QStringLiteral("checkListSplitter"));
    // Neither list can be dragged down to zero height.
    checkListSplitter->setChildrenCollapsible(false);
    // A newcomer sees where servers come from before any are typed.
    commonServersList =
        NewCheckList("commonServersList",
                     QStringLiteral("共通Ping送信先がありません。「共通Ping送信先リスト」ページの"
                                    "「共通Ping送信先」に、送信先のURLを1行に1つずつ入力してください。"));
    selectedServersList = NewCheckList(
        "selectedServersList", QStringLiteral("選択Ping送信先がありません。「共通Ping送信先リスト」ページの"
                                              "「選択Ping送信先」に入力すると、送信のたびにここからランダムに"
                                              "選ばれます。"));
    GiveToolTip(commonServersList, QStringLiteral("共通Ping送信先: チェックした送信先にPingを送信します"));
    GiveToolTip(selectedServersList,
                QStringLiteral("選択Ping送信先から選ばれた送信先: チェックした送信先にPingを送信します"));
    checkListSplitter->addWidget(commonServersList);
    checkListSplitter->addWidget(selectedServersList);
    // The upper list keeps its height when the window grows; the lower one takes the rest.
    checkListSplitter->setStretchFactor(0, 0);
    checkListSplitter->setStretchFactor(1, 1);
    // These are weights scaled to the splitter's real height, not exact pixels.
    checkListSplitter->setSizes({172, 1000});
    return checkListSplitter;
}

// Both lists are cleared and refilled from the draw when rebuild is set; otherwise the items and
// their ticks stay, and only the drawn servers are ticked on top of them.
std::string SingleSendPage::GetPingTargets(const std::string& site_url, int draw_count, bool rebuild) {
    // A rebuild fills the lists anew: an edit waiting to be followed is in it.
    if (rebuild)
        serverListsFollowTimer->stop();
    else
        SettleServerLists();
    const PingTargets targets = state_.DrawPingTargets(site_url, draw_count);
    if (rebuild) {
        commonServersList->clear();
        for (const auto& item : targets.upper_items)
            AddCheckListItem(commonServersList, FromCp932(item), true);
        selectedServersList->clear();
        for (const auto& item : targets.selected_items)
            AddCheckListItem(selectedServersList, FromCp932(item), false);
        // The new items have no icons or tooltips until this runs.
        ShowServerRecords();
    }
    TickDrawnServers(targets.drawn);
    return targets.Servers();
}

// Only adds ticks, never removes them. Matching ignores case and compares the CP932 text.
void SingleSendPage::TickDrawnServers(const std::vector<std::string>& drawn) {
    SettleServerLists();
    // A drawn server that is no longer an item (the selected list was edited since the
    // last rebuild) is still queued; there is just nothing to tick.
    for (const auto& server : drawn) {
        for (int i = 0; i < selectedServersList->count(); ++i) {
            QListWidgetItem* item = selectedServersList->item(i);
            if (EqualIgnoringCase(ToCp932(item->text()), server)) {
                item->setCheckState(Qt::Checked);
                // Only the first matching item is ticked, even when the list holds the same server
                // twice in different case.
                break;
            }
        }
    }
}

// The common list comes first, then the selected list; two ticked servers give "a\r\nb\r\n", and
// nothing ticked gives an empty string.
std::string SingleSendPage::GetCheckedPings() const {
    std::string servers;
    for (const QListWidget* list : {commonServersList, selectedServersList})
        for (const QString& item : TickedItems(list)) servers += ToCp932(item) + "\r\n";
    return servers;
}

// typed is true for edits made by typing; any other edit drops a pending delayed follow and
// follows at once.
void SingleSendPage::ServerListsEdited(bool typed) {
    if (typed) {
        serverListsFollowTimer->start();
    } else {
        serverListsFollowTimer->stop();
        FollowServerLists();
    }
}

void SingleSendPage::SettleServerLists() {
    // With no pending edit the lists are already current and nothing is refilled.
    if (!serverListsFollowTimer->isActive()) return;
    serverListsFollowTimer->stop();
    FollowServerLists();
}

// Runs before the base event, so the page is never shown with lists that lag an edit.
void SingleSendPage::showEvent(QShowEvent* event) {
    SettleServerLists();
    QWidget::showEvent(event);
}

void SingleSendPage::FollowServerLists() {
    // No draw here: only a send or the draw button ticks servers of the selected list.
    const PingTargets targets = state_.DrawPingTargets(ToCp932(siteUrlEdit->text()), 0);
    QStringList upper, selected;
    for (const auto& item : targets.upper_items) upper << FromCp932(item);
    for (const auto& item : targets.selected_items) selected << FromCp932(item);
    // The last argument matches what the rebuild passes for each list.
    RefillKeepingTicks(commonServersList, upper, true);
    RefillKeepingTicks(selectedServersList, selected, false);
    ShowServerRecords();
}

void SingleSendPage::ShowServerRecords() {
    for (QListWidget* list : {commonServersList, selectedServersList}) {
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            // The lookup uses the item text converted to CP932 as the exact key; a missing record
            // gives nullptr, which both HealthOf and RecordSummary receive.
            const auto it = state_.serverRecords.find(ToCp932(item->text()));
            const state::ServerRecord* record = it == state_.serverRecords.end() ? nullptr : &it->second;
            item->setIcon(ServerHealthIcon(HealthOf(record), style()));
            const QString summary = FromCp932(RecordSummary(record));
            item->setToolTip(summary);
            item->setData(Qt::AccessibleDescriptionRole, summary);
        }
    }
}

void SingleSendPage::DrawServers() {
    // Always rebuilds, so earlier ticks are lost and only the upper list's items and the new draw
    // are ticked.
    GetPingTargets(ToCp932(siteUrlEdit->text()), singleDrawCountSpin->value(), true);
}

int SingleSendPage::DrawCount() const {
    return singleDrawCountSpin->value();
}

void SingleSendPage::SetDrawCount(int count) {
    singleDrawCountSpin->setValue(count);
}

int SingleSendPage::UpperCheckListHeight() const {
    // value(0) gives 0 if the splitter has no panes.
    return checkListSplitter->sizes().value(0);
}

void SingleSendPage::SetUpperCheckListHeight(int height) {
    // The upper list is the splitter's first pane.
    SetFirstPaneSize(checkListSplitter, height);
}

void SingleSendPage::SendSingle() {
    // The URL loses a root slash and then surrounding blanks before the catalogue lookup.
    std::string url = TrimWide(StripRootSlash(ToCp932(siteUrlEdit->text())));
    // A catalogued site typed another way is pinged as it was registered, where it answers.
    if (const int known = url.empty() ? -1 : IndexOfSite(state_.allSites, url); known >= 0)
        url = ParseSiteLine(state_.allSites.GetView(known)).Url;
    const std::string name = TrimWide(ToCp932(siteTitleEdit->text()));
    // The URL is checked before the title, so only one error shows at a time.
    if (!ShowErrorUnless(Sjis("サイトURLが入力されていません"), !url.empty())) return;
    if (!ShowErrorUnless(Sjis("サイトタイトルが入力されていません"), !name.empty())) return;
    // A pending edit is applied first, so the send uses the lists the user sees.
    SettleServerLists();
    const std::string servers = GetCheckedPings();
    const int count = static_cast<int>(ServerLines(servers).size());
    // Tells "no servers listed" apart from "servers listed but none ticked" for the message.
    const bool listed = commonServersList->count() + selectedServersList->count() > 0;
    if (!ShowErrorUnless(NoServersMessage(listed), count > 0)) return;
    // The confirmation states how many server lines will be sent; declining sends nothing.
    if (UserDeclines(Sjis("単発Ping送信を開始します") + ServerCountLine(count))) return;
    emit state_.sendRequested(url, name, servers);
}

void SingleSendPage::TickAllServers(bool ticked) {
    // A pending edit is applied first, so items it adds are ticked or unticked too.
    SettleServerLists();
    TickAll(commonServersList, ticked);
    TickAll(selectedServersList, ticked);
}

void SingleSendPage::FetchSiteTitle() {
    // A second click while a check runs is ignored.
    if (titleCheck->Running()) return;
    const std::string typed = ToCp932(siteUrlEdit->text());
    // Only the cleaned URL is tested for emptiness; the raw typed text is what the check receives.
    if (!ShowErrorUnless(Sjis("サイトURLが入力されていません"), !CleanSiteUrl(typed).empty())) return;
    fetchSiteTitleButton->setEnabled(false);
    titleCheck->Start(typed);
}

void SingleSendPage::SiteTitleFetched(const SitePageCheck& check, bool cancelled) {
    // The title is replaced only by a check that was neither cancelled nor failed with an error.
    if (!cancelled && check.error.empty()) siteTitleEdit->setText(FromCp932(check.title));
    fetchSiteTitleButton->setEnabled(true);
    // The button is re-enabled first in every case. An error is shown even for a cancelled check,
    // because it is tested before cancelled; after an error or a cancel nothing more is shown.
    if (!ShowErrorUnless(check.error, check.error.empty()) || cancelled) return;
    // A failure is shown only when there was no error and no cancel; the title may already have
    // been filled.
    ShowErrorUnless(check.failure, check.failure.empty());
}

void SingleSendPage::ShowTransferredSite(const QString& url, const QString& title) {
    siteUrlEdit->setText(url);
    siteTitleEdit->setText(title);
    // Each transferred site rebuilds both lists and makes a new draw.
    DrawServers();
}

}  // namespace zq
