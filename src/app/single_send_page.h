#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QSpinBox;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;

namespace zq {

class AppState;
class SiteCheckRunner;
struct SitePageCheck;

// The single-send page: a site typed in (URL and title) is pinged to the servers ticked
// in two check lists. The upper list holds the common servers and the site's personal
// ones, all ticked; the lower one the selected list, of which a random draw is ticked.
class SingleSendPage final : public QWidget {
    Q_OBJECT
public:
    explicit SingleSendPage(AppState& state, QWidget* parent = nullptr);

    // What the settings keep of this page: the count of the draw from the selected list
    // (0 to 100) and the height of the upper check list in pixels.
    int DrawCount() const;
    void SetDrawCount(int count);
    int UpperCheckListHeight() const;
    void SetUpperCheckListHeight(int height);

public slots:
    // Fills the check lists for the typed URL and makes a new draw.
    void DrawServers();
    // Fills the check lists again after the server lists were edited: the servers that
    // stay keep their ticks, new common servers are ticked, new selected ones are not.
    void FollowServerLists();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    // Typed edits are followed once the typing pauses: refilling two lists of 1,000
    // servers at every keystroke would make typing lag. Other edits are followed at once.
    void ServerListsEdited(bool typed);
    // Every item of both check lists shows its server's record: an icon and, as tooltip
    // and accessible description, its summary.
    void ShowServerRecords();
    void SendSingle();
    void TickAllServers(bool ticked);
    // Fills the title from the site's feed, read off the main thread; the button stays
    // disabled until the check ends.
    void FetchSiteTitle();
    void SiteTitleFetched(const SitePageCheck& check, bool cancelled);
    void TickDrawnServers(const std::vector<std::string>& drawn);
    void ShowTransferredSite(const QString& url, const QString& title);

private:
    QToolBar* BuildToolBar();
    QWidget* BuildSiteFields();
    QSplitter* BuildCheckLists();
    // Draws the servers for site_url: the check lists are filled again when rebuild is
    // set, then the drawn servers are ticked. Returns the servers to queue.
    std::string GetPingTargets(const std::string& site_url, int draw_count, bool rebuild);
    // The texts of the ticked servers of both lists, each followed by CR LF.
    std::string GetCheckedPings() const;
    // Follows a typed edit still waiting for its pause, before the lists are shown or used.
    void SettleServerLists();

    AppState& state_;
    // Destroyed with the page, which cuts a title check still running.
    SiteCheckRunner* titleCheck;
    QTimer* serverListsFollowTimer;
    QTimer* serverRecordsFollowTimer;

    QToolBar* singleSendToolBar;
    QToolButton* fetchSiteTitleButton;
    QSpinBox* singleDrawCountSpin;
    QToolButton* drawServersButton;
    QToolButton* sendSingleButton;
    QToolButton* stopSendingButton;
    QToolButton* abortSendingButton;
    QToolButton* tickAllButton;
    QToolButton* untickAllButton;
    QToolButton* singleSendAboutButton;
    QWidget* siteFieldsPanel;
    QLineEdit* siteUrlEdit;
    QLineEdit* siteTitleEdit;
    QSplitter* checkListSplitter;
    QListWidget* commonServersList;
    QListWidget* selectedServersList;
};

}  // namespace zq
