#pragma once

#include <QDialog>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ping/server_health.h"

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace zq {

// "応答のない送信先を整理": the servers whose last five sends all failed for reasons that
// do not go away, each with where it is listed and its record, and a tick box. Nothing is
// ticked at first; the user ticks the servers to remove.
class ServerCleanupDialog final : public QDialog {
    Q_OBJECT
public:
    ServerCleanupDialog(const std::vector<ListedServer>& servers,
                        const std::unordered_map<std::string, state::ServerRecord>& records,
                        QWidget* parent = nullptr);

    // The ticked servers' URLs (CP932).
    std::set<std::string> TickedServers() const;

private:
    void FollowTicks();

    QLabel* cleanupIntroLabel;
    QTreeWidget* deadServersList;
    QDialogButtonBox* cleanupButtons;
    QPushButton* removeTickedServersButton;
};

}  // namespace zq
