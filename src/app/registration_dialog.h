#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace zq {

class AppState;
class SiteCheckRunner;
struct SitePageCheck;
struct SiteRecord;

// The site registration dialog ("URL登録"): a site's URL, its title and feed URL read from
// the web by the site check, its category and HEAD setting; "サイト登録" stores it in the
// catalogue, probes it and saves the catalogue. With the series editor shown it registers
// several URLs one after the other. The main window makes it once and keeps it; the
// checks run off the main thread, so the dialog keeps painting and Cancel cuts them.
class RegistrationDialog final : public QDialog {
    Q_OBJECT
public:
    // save writes the catalogue file, giving false with the reason when that fails.
    RegistrationDialog(AppState& state, std::function<bool(std::string* error)> save,
                       QWidget* parent = nullptr);
    ~RegistrationDialog() override;

    // Shows the dialog with empty fields for a new site.
    void OpenForNewSite();
    // Shows the dialog filled with a catalogued site for editing.
    void OpenForSite(const SiteRecord& site);
    // Fills the category box with the user categories of the catalogue's tree.
    void FillCategories();
    // True while a site check or a series registration runs.
    bool Busy() const;

public slots:
    void CheckSite();
    void PasteAndCheck();
    void RegisterSite();
    // Shows or hides the series editor and sizes the dialog for it.
    void ShowSeriesEditor(bool shown);
    // Cuts a running check, ends a series after its current site, or closes the dialog.
    void CancelOrClose();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    struct SeriesResult {
        std::string url;
        std::string reason;  // empty: registered
    };

    void BuildControls();
    void SetWorking(bool working, const std::string& status);
    void CheckEnded(const SitePageCheck& check, bool cancelled);
    // Stores a record and refreshes the site list. Its dates come from the feed the check
    // read when that is the record's feed (true); else the site is probed, and the
    // catalogue saved again once the probe has written its dates.
    bool Store(SiteRecord record, const SitePageCheck& check);
    // Saves the catalogue; a failure is reported with the file and the reason, and the
    // site stays in the list for the save at close.
    void SaveCatalogue();
    void StartSeries();
    void CheckNextInSeries();
    void SeriesSiteChecked(const SitePageCheck& check, bool cancelled);
    void EndSeries();

    AppState& state_;
    std::function<bool(std::string*)> save_;
    SiteCheckRunner* runner_;
    // The next showing starts with empty fields; only the one after an edit request keeps
    // what was filled in.
    bool clear_on_show_ = true;
    // The Url of the site being edited, as stored; empty for a new site.
    std::string edited_url_;
    // What the last site check found, its feed's dates among it (the feed text is not kept).
    std::unique_ptr<SitePageCheck> last_check_;

    bool series_running_ = false;
    bool series_stop_ = false;
    std::vector<std::string> series_urls_;
    size_t series_next_ = 0;
    std::vector<SeriesResult> series_results_;

    QWidget* registrationPanel;
    QLineEdit* registrationUrlEdit;
    QToolButton* pasteAndCheckButton;
    QToolButton* seriesToggleButton;
    QLineEdit* registrationTitleEdit;
    QLineEdit* feedUrlEdit;
    QComboBox* categoryBox;
    QCheckBox* skipHeadCheckBox;
    QPushButton* checkSiteButton;
    QPushButton* registerSiteButton;
    QPushButton* cancelRegistrationButton;
    QPlainTextEdit* seriesUrlsEditor;
    QLabel* registrationStatusLabel;
};

}  // namespace zq
