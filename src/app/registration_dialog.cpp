/*
 * A modal tool dialog that adds one site, or a series of sites, to the catalogue. For a single
 * site, a SiteCheckRunner check fills in the title and feed URL. Store then writes the record into
 * allSites and remembers the feed's entries, after which the catalogue is saved. In series mode
 * the dialog reads URLs from the side editor, skips duplicates and sites already known, and checks
 * the rest one at a time. While series_running_ is set, the runner's finished signal goes to
 * SeriesSiteChecked, which stores each success and starts the next check. Busy() guards every
 * entry point, and showEvent clears the form unless OpenForSite has just filled it.
 */
#include "app/registration_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <set>
#include <utility>

#include "app/app_icons.h"
#include "app/app_state.h"
#include "app/page_widgets.h"
#include "app/qt_text.h"
#include "app/site_check_runner.h"
#include "catalogue/category_tree.h"
#include "catalogue/site_record.h"
#include "catalogue/site_registration.h"
#include "core/text/mb_string.h"
#include "core/text/site_key.h"
#include "platform/code_page.h"
#include "platform/dialog_host.h"
#include "update_check/dates.h"
#include "update_check/update_checker.h"

namespace zq {
namespace {

// Extra height in pixels that the dialog gains while the series editor shows.
constexpr int kSeriesEditorHeight = 200;

// The caption also becomes the buddy's accessible name, so the field is announced by its label's
// text.
QLabel* BuddyLabel(const QString& caption, QWidget* buddy) {
    auto* label = new QLabel(caption);
    label->setBuddy(buddy);
    buddy->setAccessibleName(caption);
    return label;
}

QPushButton* NewButton(const char* name, const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(caption);
    return button;
}

QToolButton* NewToolButton(const char* name, AppIcon icon, const QString& hint) {
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    // Uses the application style because the button has no parent yet whose style could be used.
    button->setIcon(LoadAppIcon(icon, QApplication::style()));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    return button;
}

// Why a site of a series was not registered.
std::string NotRegisteredReason(const SitePageCheck& check) {
    // The check's failure is preferred over its error, and a fixed message stands in when both are
    // empty.
    if (!check.failure.empty()) return check.failure;
    if (!check.error.empty()) return check.error;
    return Sjis("タイトルが見つかりませんでした");
}

}  // namespace

RegistrationDialog::RegistrationDialog(AppState& state, std::function<bool(std::string*)> save,
                                       QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      state_(state),
      save_(std::move(save)),
      runner_(new SiteCheckRunner(this)),
      last_check_(std::make_unique<SitePageCheck>()) {
    setObjectName(QStringLiteral("registrationDialog"));
    setWindowTitle(QStringLiteral("URL登録"));
    setModal(true);
    BuildControls();
    // One runner serves both modes, and series_running_ decides which handler gets this result.
    connect(runner_, &SiteCheckRunner::finished, this, [this](const SitePageCheck& check, bool cancelled) {
        if (series_running_)
            SeriesSiteChecked(check, cancelled);
        else
            CheckEnded(check, cancelled);
    });
    connect(&state_, &AppState::categoriesChanged, this, &RegistrationDialog::FillCategories);
    // Starts with the series editor hidden, which also sets the dialog's first height.
    ShowSeriesEditor(false);
}

RegistrationDialog::~RegistrationDialog() = default;

void RegistrationDialog::BuildControls() {
    registrationPanel = new QWidget;
    registrationPanel->setObjectName(QStringLiteral("registrationPanel"));
    auto* grid = new QGridLayout(registrationPanel);

    registrationUrlEdit = new QLineEdit;
    registrationUrlEdit->setObjectName(QStringLiteral("registrationUrlEdit"));
    // The URL field takes the tooltip colours to set it apart from the other fields.
    QPalette tip = registrationUrlEdit->palette();
    tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::Text, tip.color(QPalette::ToolTipText));
    registrationUrlEdit->setPalette(tip);
    pasteAndCheckButton = NewToolButton("pasteAndCheckButton", AppIcon::FindTitle,
                                        QStringLiteral("クリップボードから貼り付けてサイトチェック"));
    seriesToggleButton =
        NewToolButton("seriesToggleButton", AppIcon::AddSite, QStringLiteral("複数URL連続登録"));
    seriesToggleButton->setCheckable(true);
    registrationTitleEdit = new QLineEdit;
    registrationTitleEdit->setObjectName(QStringLiteral("registrationTitleEdit"));
    feedUrlEdit = new QLineEdit;
    feedUrlEdit->setObjectName(QStringLiteral("feedUrlEdit"));
    categoryBox = new QComboBox;
    categoryBox->setObjectName(QStringLiteral("categoryBox"));
    skipHeadCheckBox = new QCheckBox(QStringLiteral("HEADチェックスキップ"));
    skipHeadCheckBox->setObjectName(QStringLiteral("skipHeadCheckBox"));
    skipHeadCheckBox->setChecked(true);
    checkSiteButton = NewButton("checkSiteButton", QStringLiteral("サイトチェック"));
    registerSiteButton = NewButton("registerSiteButton", QStringLiteral("サイト登録"));
    // Enter in a line edit presses the default button, so it registers the site.
    registerSiteButton->setDefault(true);
    cancelRegistrationButton = NewButton("cancelRegistrationButton", QStringLiteral("キャンセル"));

    auto* url_row = new QHBoxLayout;
    url_row->addWidget(registrationUrlEdit, 1);
    url_row->addWidget(pasteAndCheckButton);
    url_row->addWidget(seriesToggleButton);
    grid->addWidget(BuddyLabel(QStringLiteral("サイトURL"), registrationUrlEdit), 0, 0);
    grid->addLayout(url_row, 0, 1, 1, 2);
    grid->addWidget(BuddyLabel(QStringLiteral("サイトタイトル"), registrationTitleEdit), 1, 0);
    grid->addWidget(registrationTitleEdit, 1, 1, 1, 2);
    grid->addWidget(BuddyLabel(QStringLiteral("RSSURL"), feedUrlEdit), 2, 0);
    grid->addWidget(feedUrlEdit, 2, 1, 1, 2);
    grid->addWidget(BuddyLabel(QStringLiteral("カテゴリ"), categoryBox), 3, 0);
    grid->addWidget(categoryBox, 3, 1);
    grid->addWidget(skipHeadCheckBox, 3, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(checkSiteButton);
    buttons->addWidget(registerSiteButton);
    buttons->addWidget(cancelRegistrationButton);
    grid->addLayout(buttons, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    seriesUrlsEditor = new QPlainTextEdit;
    seriesUrlsEditor->setObjectName(QStringLiteral("seriesUrlsEditor"));
    seriesUrlsEditor->setAccessibleName(QStringLiteral("複数URL連続登録"));
    seriesUrlsEditor->setLineWrapMode(QPlainTextEdit::NoWrap);

    GiveToolTip(registrationUrlEdit, QStringLiteral("登録するサイトのURL"));
    GiveToolTip(registrationTitleEdit,
                QStringLiteral("サイトのタイトル (サイトチェックでフィードから取得します)"));
    GiveToolTip(feedUrlEdit,
                QStringLiteral("サイトのフィード (RSS/Atom) のURL (サイトチェックで取得します)"));
    GiveToolTip(categoryBox, QStringLiteral("サイトを入れるカテゴリ"));
    GiveToolTip(skipHeadCheckBox,
                QStringLiteral("更新チェックでHEADリクエストを送らず、毎回フィードを読み込みます"));
    GiveToolTip(checkSiteButton,
                QStringLiteral("URLのページを読み込み、フィードのURLとタイトルを取得します"));
    GiveToolTip(registerSiteButton, QStringLiteral("サイトを登録します (Enter)"));
    GiveToolTip(cancelRegistrationButton,
                QStringLiteral("実行中のチェックを中止します。何も実行していなければ閉じます (Esc: 閉じる)"));
    GiveToolTip(seriesUrlsEditor, QStringLiteral("続けて登録するサイトのURL (1行に1つ)"));

    auto* status = new QStatusBar;
    status->setObjectName(QStringLiteral("registrationStatusBar"));
    status->setSizeGripEnabled(false);
    registrationStatusLabel = new QLabel;
    registrationStatusLabel->setObjectName(QStringLiteral("registrationStatusLabel"));
    status->addWidget(registrationStatusLabel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(registrationPanel);
    layout->addWidget(seriesUrlsEditor, 1);
    layout->addWidget(status);

    // Puts the fields and buttons in form order. The two tool buttons beside the URL are not
    // placed in this chain.
    setTabOrder(registrationUrlEdit, registrationTitleEdit);
    setTabOrder(registrationTitleEdit, feedUrlEdit);
    setTabOrder(feedUrlEdit, categoryBox);
    setTabOrder(categoryBox, skipHeadCheckBox);
    setTabOrder(skipHeadCheckBox, checkSiteButton);
    setTabOrder(checkSiteButton, registerSiteButton);
    setTabOrder(registerSiteButton, cancelRegistrationButton);

    connect(checkSiteButton, &QPushButton::clicked, this, &RegistrationDialog::CheckSite);
    connect(registerSiteButton, &QPushButton::clicked, this, &RegistrationDialog::RegisterSite);
    connect(cancelRegistrationButton, &QPushButton::clicked, this, &RegistrationDialog::CancelOrClose);
    connect(pasteAndCheckButton, &QToolButton::clicked, this, &RegistrationDialog::PasteAndCheck);
    connect(seriesToggleButton, &QToolButton::toggled, this, &RegistrationDialog::ShowSeriesEditor);
}

void RegistrationDialog::FillCategories() {
    // Keeps the chosen category across the refill. If that name is gone, findText gives -1 and no
    // category stays selected.
    const QString kept = categoryBox->currentText();
    categoryBox->clear();
    const QString names = FromCp932(CategoryNamesText(state_.catalogue.tree));
    // The names arrive as one CR LF separated text, and blank lines are dropped.
    for (const QString& name : names.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        categoryBox->addItem(name);
    categoryBox->setCurrentIndex(categoryBox->findText(kept, Qt::MatchExactly));
}

bool RegistrationDialog::Busy() const {
    // Busy while a check runs or a series is under way.
    return runner_->Running() || series_running_;
}

void RegistrationDialog::OpenForNewSite() {
    show();
    raise();
    activateWindow();
}

void RegistrationDialog::OpenForSite(const SiteRecord& site) {
    // Ignored while busy, so the form is not replaced under a running check or series.
    if (Busy()) return;
    registrationUrlEdit->setText(FromCp932(site.Url));
    registrationTitleEdit->setText(FromCp932(site.Title));
    feedUrlEdit->setText(FromCp932(site.RssUrl));
    // Matched ignoring letter case, as the category names are compared when typed in.
    categoryBox->setCurrentIndex(categoryBox->findText(FromCp932(site.Category), Qt::MatchFixedString));
    // An empty HeadCheck leaves the box unticked; any stored value ticks it.
    skipHeadCheckBox->setChecked(!site.HeadCheck.empty());
    // Stops showEvent from clearing the fields just filled; showEvent sets the flag back to true.
    clear_on_show_ = false;
    // The Url as stored, which RegisterSite compares against so the edited site keeps its own key.
    edited_url_ = site.Url;
    *last_check_ = SitePageCheck();
    OpenForNewSite();
}

void RegistrationDialog::showEvent(QShowEvent* event) {
    // Clears the form on show, unless OpenForSite filled it or work is running.
    if (clear_on_show_ && !Busy()) {
        registrationUrlEdit->clear();
        registrationTitleEdit->clear();
        feedUrlEdit->clear();
        skipHeadCheckBox->setChecked(true);
        // -1 leaves no category chosen.
        categoryBox->setCurrentIndex(-1);
        registrationUrlEdit->setFocus();
        edited_url_.clear();
        *last_check_ = SitePageCheck();
    }
    clear_on_show_ = true;
    QDialog::showEvent(event);
}

void RegistrationDialog::SetWorking(bool working, const std::string& status) {
    // Cancel is left enabled so a running check can be stopped.
    checkSiteButton->setEnabled(!working);
    registerSiteButton->setEnabled(!working);
    pasteAndCheckButton->setEnabled(!working);
    seriesToggleButton->setEnabled(!working);
    registrationStatusLabel->setText(FromCp932(status));
}

// ---- The site check ----

void RegistrationDialog::CheckSite() {
    if (Busy()) return;
    // The old title and feed are cleared first, so a failed check does not leave the previous
    // site's values.
    registrationTitleEdit->clear();
    feedUrlEdit->clear();
    const std::string typed = ToCp932(registrationUrlEdit->text());
    // A URL that CleanSiteUrl reduces to nothing is refused before any check starts. The typed
    // text, not the cleaned one, goes to the runner.
    if (!ShowErrorUnless(Sjis("サイトURLが入力されていません"), !CleanSiteUrl(typed).empty())) return;
    SetWorking(true, Sjis("サイトデータを読み込んでいます"));
    runner_->Start(
        typed, [this] { registrationStatusLabel->setText(QStringLiteral("RSSデータを読み込んでいます")); });
}

void RegistrationDialog::PasteAndCheck() {
    if (Busy()) return;
    // Trimmed so whitespace copied around the URL does not reach the field.
    registrationUrlEdit->setText(QApplication::clipboard()->text().trimmed());
    CheckSite();
}

void RegistrationDialog::CheckEnded(const SitePageCheck& check, bool cancelled) {
    // A cancelled check keeps the fields as CheckSite left them, with title and feed empty and
    // last_check_ unchanged.
    if (!cancelled) {
        // The site is registered where it answers without a redirect.
        if (!check.answering_url.empty()) registrationUrlEdit->setText(FromCp932(check.answering_url));
        feedUrlEdit->setText(FromCp932(check.feed_url));
        registrationTitleEdit->setText(FromCp932(check.title));
        *last_check_ = check;
    }
    SetWorking(false, std::string());
    // The buttons were disabled while the check ran, which moved the focus to Cancel:
    // it goes on to where the user goes next. Found, the next Enter registers the site;
    // not found, the URL is what to look at again.
    if (!cancelled && !check.title.empty()) {
        registerSiteButton->setDefault(true);
        registerSiteButton->setFocus();
    } else {
        registrationUrlEdit->setFocus();
    }
    // At most one message is shown, in this order: the error, nothing on cancel, then the failure,
    // then the title note.
    if (!ShowErrorUnless(check.error, check.error.empty()) || cancelled) return;
    // Without a title the site cannot be registered: the user learns why.
    if (!ShowErrorUnless(check.failure, check.failure.empty())) return;
    // Nothing of the title goes missing unsaid.
    ShowErrorUnless(check.title_note, check.title_note.empty());
}

// ---- Registration ----

void RegistrationDialog::RegisterSite() {
    if (Busy()) return;
    // In series mode the register button starts the series instead of registering the form.
    if (seriesToggleButton->isChecked()) {
        StartSeries();
        return;
    }
    SiteFormFields fields;
    fields.url = ToCp932(registrationUrlEdit->text());
    fields.title = ToCp932(registrationTitleEdit->text());
    fields.feed_url = ToCp932(feedUrlEdit->text());
    fields.category = ToCp932(categoryBox->currentText());
    fields.skip_head = skipHeadCheckBox->isChecked();
    // Fields holding text that cannot be stored are refused before a record is built.
    const std::string unstorable = UnstorableFieldsMessage(fields);
    if (!ShowErrorUnless(unstorable, unstorable.empty())) return;
    // The record is stamped with the current date and time; an empty result means a required field
    // is missing.
    auto record = CollectSiteRecord(fields, FormatStamp(CurrentDateTime()));
    if (!ShowErrorUnless(Sjis("必要事項が入力されていません"), record.has_value())) return;
    // Catalogues from before the clean-up hold Urls with a final "/": an edit that left the
    // URL alone stores the site under its own Url instead of adding a copy without it.
    if (!edited_url_.empty() && CleanSiteUrl(edited_url_) == record->Url) record->Url = edited_url_;
    SetWorking(true, Sjis("サイト更新情報を取得しています"));
    // The catalogue is saved right after this, and again by the probe's callback if Store starts
    // one.
    Store(*record, *last_check_);
    hide();
    // Re-enables the buttons for the dialog's next opening.
    SetWorking(false, std::string());
    SaveCatalogue();
}

bool RegistrationDialog::Store(SiteRecord record, const SitePageCheck& check) {
    // dated is true when the check's feed gave the record its dates; such a site needs no probe.
    const bool dated = TakeCheckedFeedDates(record, check);
    // Judged before the registration, which empties the site's last ping.
    const int known_at = IndexOfSite(state_.allSites, record.Url);
    // Example: a site absent from allSites (index -1), or one whose LastPing is empty, counts as
    // never pinged.
    const bool never_pinged =
        known_at < 0 || ParseSiteLine(state_.allSites.GetView(known_at)).LastPing.empty();
    StoreSiteRecord(state_.allSites, record);
    // Its entries are remembered as a check remembers them: registering a site again
    // makes nothing of it new, and the next check finds a new post by its id.
    if (dated && state_.stateStore &&
        RememberCheckedFeedEntries(*state_.stateStore, record, check, never_pinged,
                                   static_cast<std::int64_t>(std::time(nullptr)), CurrentDateTime()))
        state_.ReloadEntryNews();
    emit state_.sitesChanged();
    // The probe writes its dates back by Url; a site stored without one has nothing to probe.
    if (dated || record.Url.empty() || !state_.checkSite) return dated;
    // The probe is handed this dialog and saves the catalogue when it is done. false tells the
    // caller the record got no dates from the check.
    state_.checkSite(record.Url, this, [this] { SaveCatalogue(); });
    return false;
}

void RegistrationDialog::SaveCatalogue() {
    std::string error;
    // With no save function there is nothing to do. A failed save shows the path and the error.
    if (!save_ || save_(&error)) return;
    CurrentDialogHost().ShowError(Sjis("ファイルを保存できませんでした") + "\r\n" +
                                  Utf8ToCp932(state_.CataloguePath()) + "\r\n" + Utf8ToCp932(error) +
                                  "\r\n\r\n" + Sjis("サイトは一覧に残り、終了時にもう一度保存します。"));
}

void RegistrationDialog::CancelOrClose() {
    // In a series, Cancel only sets a flag: the check under way still finishes and is handled,
    // then CheckNextInSeries ends the series.
    if (series_running_) {
        series_stop_ = true;
        registrationStatusLabel->setText(QStringLiteral("中止しています…"));
    } else if (runner_->Running()) {
        runner_->Cancel();
    } else {
        reject();
    }
}

void RegistrationDialog::reject() {
    // Closing cuts whatever runs: the check at once, a series after the cut site.
    series_stop_ = true;
    runner_->Cancel();
    QDialog::reject();
}

void RegistrationDialog::ShowSeriesEditor(bool shown) {
    seriesUrlsEditor->setVisible(shown);
    if (seriesToggleButton->isChecked() != shown) seriesToggleButton->setChecked(shown);
    // The height is the panel's and status label's hinted heights plus 8 pixels, plus
    // kSeriesEditorHeight when the editor shows. The width is kept but never below 461.
    const int height = registrationPanel->sizeHint().height() + registrationStatusLabel->sizeHint().height() +
                       8 + (shown ? kSeriesEditorHeight : 0);
    resize(std::max(width(), 461), height);
}

// ---- Series registration ----

void RegistrationDialog::StartSeries() {
    std::vector<std::string> urls;
    std::vector<SeriesResult> skipped;
    std::set<std::string> seen;
    const QStringList lines = seriesUrlsEditor->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Each line is trimmed and cleaned, and duplicates are compared by SiteKey rather than by
        // raw text.
        const std::string url = CleanSiteUrl(ToCp932(line.trimmed()));
        // The same site written twice is registered once.
        if (url.empty() || !seen.insert(SiteKey(url)).second) continue;
        // Older catalogues keep some Urls with their final "/": the same site all the same.
        if (IndexOfSite(state_.allSites, url) >= 0)
            skipped.push_back({url, Sjis("登録済みのURLです")});
        else
            urls.push_back(url);
    }
    // Refused only when no line gave a URL at all. A list of only known sites still runs: it ends
    // at once and reports each one as skipped.
    if (!ShowErrorUnless(Sjis("サイトURLが入力されていません"), !urls.empty() || !skipped.empty())) return;
    if (UserDeclines(Sjis("複数のURLを連続で登録します"))) return;
    series_urls_ = std::move(urls);
    // Results start with the skipped sites, so the final report lists them among those not
    // registered.
    series_results_ = std::move(skipped);
    series_next_ = 0;
    series_stop_ = false;
    series_running_ = true;
    SetWorking(true, std::string());
    CheckNextInSeries();
}

void RegistrationDialog::CheckNextInSeries() {
    // Ends on a stop request or after the last URL.
    if (series_stop_ || series_next_ >= series_urls_.size()) {
        EndSeries();
        return;
    }
    const std::string& url = series_urls_[series_next_];
    // Example: the third of five URLs shows "3/5 " followed by the URL.
    registrationStatusLabel->setText(QStringLiteral("%1/%2 ").arg(series_next_ + 1).arg(series_urls_.size()) +
                                     FromCp932(url));
    runner_->Start(url);
}

void RegistrationDialog::SeriesSiteChecked(const SitePageCheck& check, bool cancelled) {
    // series_next_ moves past this URL before the next check starts, which EndSeries relies on.
    const std::string& url = series_urls_[series_next_++];
    if (cancelled) {
        series_results_.push_back({url, Sjis("中止しました")});
        series_stop_ = true;
    } else if (check.title.empty()) {
        series_results_.push_back({url, NotRegisteredReason(check)});
    } else {
        SiteFormFields fields;
        fields.url = url;
        fields.title = check.title;
        fields.feed_url = check.feed_url;
        // Every site of a series takes the category and HEAD setting now on the form.
        fields.category = ToCp932(categoryBox->currentText());
        fields.skip_head = skipHeadCheckBox->isChecked();
        if (const auto record = CollectSiteRecord(fields, FormatStamp(CurrentDateTime()))) {
            Store(*record, check);
            series_results_.push_back({url, std::string()});
        }
    }
    CheckNextInSeries();
}

void RegistrationDialog::EndSeries() {
    // Cleared first, so later runner results go to CheckEnded again.
    series_running_ = false;
    SetWorking(false, std::string());
    std::string registered;
    std::string refused;
    int registered_count = 0;
    int refused_count = 0;
    for (const SeriesResult& result : series_results_) {
        if (result.reason.empty()) {
            registered += result.url + "\r\n";
            ++registered_count;
        } else {
            refused += result.url + "  " + result.reason + "\r\n";
            ++refused_count;
        }
    }
    // URLs never reached after a stop are reported as stopped. series_next_ already counts the
    // site whose check was cancelled.
    for (size_t i = series_next_; i < series_urls_.size(); ++i) {
        refused += series_urls_[i] + "  " + Sjis("中止しました") + "\r\n";
        ++refused_count;
    }
    // The catalogue is saved once for the whole series, and only when something was added.
    if (registered_count > 0) SaveCatalogue();
    // The report goes through ShowError as a plain box. Example: 2 added and 1 refused show the
    // counts 2 and 1, with one URL per line.
    CurrentDialogHost().ShowError(Sjis("登録しました: ") + std::to_string(registered_count) + "\r\n" +
                                  registered + "\r\n" + Sjis("登録しませんでした: ") +
                                  std::to_string(refused_count) + "\r\n" + refused);
}

}  // namespace zq
