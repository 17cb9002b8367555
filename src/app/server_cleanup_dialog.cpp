/*
 * Shows the servers it is given as checkable rows of URL, where each is listed and its record
 * summary, and lets the user pick some for removal. The constructor builds the label, the list and
 * the buttons, and connects the list's item changes to FollowTicks, so the remove button is
 * enabled only while at least one row is ticked. TickedServers reads the ticks back from the list,
 * turning each ticked row's first-column text into a CP932 URL.
 */
#include "app/server_cleanup_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/qt_text.h"

namespace zq {
namespace {

// Joins the places a server is listed, separated by ", ": the common marker first, then the
// selected marker, then each site name converted from CP932. A server in the common list and on
// two sites gives "共通, A, B"; a server listed nowhere gives an empty string.
QString WhereListed(const ListedServer& server) {
    QStringList where;
    if (server.in_common) where << QStringLiteral("共通");
    if (server.in_selected) where << QStringLiteral("選択");
    for (const std::string& site : server.sites) where << FromCp932(site);
    return where.join(QStringLiteral(", "));
}

}  // namespace

ServerCleanupDialog::ServerCleanupDialog(const std::vector<ListedServer>& servers,
                                         const std::unordered_map<std::string, state::ServerRecord>& records,
                                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("serverCleanupDialog"));
    setWindowTitle(QStringLiteral("応答のない送信先を整理"));
    auto* layout = new QVBoxLayout(this);

    cleanupIntroLabel = new QLabel(this);
    cleanupIntroLabel->setObjectName(QStringLiteral("cleanupIntroLabel"));
    cleanupIntroLabel->setWordWrap(true);
    cleanupIntroLabel->setText(
        servers.empty()
            ? QStringLiteral("直近5回の送信がすべて失敗した送信先はありません。")
            : QStringLiteral("直近5回の送信がすべて、直らない理由（サーバが見つからない、HTTP 404/410、"
                             "XML-RPCの応答でない、応答がない）で失敗した送信先です。チェックした送信先を"
                             "一覧から削除します。削除前の一覧はカタログのバックアップ（.bak）に残ります。"));
    layout->addWidget(cleanupIntroLabel);

    deadServersList = new QTreeWidget(this);
    deadServersList->setObjectName(QStringLiteral("deadServersList"));
    deadServersList->setAccessibleName(QStringLiteral("応答のない送信先"));
    deadServersList->setRootIsDecorated(false);
    deadServersList->setHeaderLabels(
        {QStringLiteral("Ping送信先"), QStringLiteral("登録先"), QStringLiteral("記録")});
    for (const ListedServer& server : servers) {
        const auto it = records.find(server.url);
        // A server with no entry in records passes nullptr to RecordSummary.
        const QString summary = FromCp932(RecordSummary(it == records.end() ? nullptr : &it->second));
        auto* item =
            new QTreeWidgetItem(deadServersList, {FromCp932(server.url), WhereListed(server), summary});
        // Setting the check state explicitly is what makes the box appear; the flag alone lets the
        // user toggle it.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        // The three columns match the three header labels; every column gets the summary so
        // hovering anywhere on the row shows it.
        for (int column = 0; column < 3; ++column) {
            item->setToolTip(column, summary);
            item->setData(column, Qt::AccessibleDescriptionRole, summary);
        }
    }
    deadServersList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(deadServersList, 1);
    cleanupIntroLabel->setBuddy(deadServersList);

    cleanupButtons = new QDialogButtonBox(this);
    cleanupButtons->setObjectName(QStringLiteral("cleanupButtons"));
    removeTickedServersButton =
        cleanupButtons->addButton(QStringLiteral("チェックした送信先を削除"), QDialogButtonBox::AcceptRole);
    removeTickedServersButton->setObjectName(QStringLiteral("removeTickedServersButton"));
    QPushButton* cancel =
        cleanupButtons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelCleanupButton"));
    layout->addWidget(cleanupButtons);
    connect(cleanupButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(cleanupButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Any item change, ticks included, recounts the ticks.
    connect(deadServersList, &QTreeWidget::itemChanged, this, [this] { FollowTicks(); });
    // Called once here so the remove button starts disabled, since no row is ticked yet and the
    // list may be empty.
    FollowTicks();
    resize(720, 360);
}

// Only top-level rows exist here; the set drops duplicate URLs and returns them sorted.
std::set<std::string> ServerCleanupDialog::TickedServers() const {
    std::set<std::string> ticked;
    for (int i = 0; i < deadServersList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = deadServersList->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) ticked.insert(ToCp932(item->text(0)));
    }
    return ticked;
}

void ServerCleanupDialog::FollowTicks() {
    // Rebuilds the whole tick set on each change, so the cost grows with the number of rows.
    removeTickedServersButton->setEnabled(!TickedServers().empty());
}

}  // namespace zq
