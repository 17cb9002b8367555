/*
 * Qt dialog that edits one site's IndexNow and WebSub settings and shows its announcement ledger.
 * Load fills the fields from the stored SiteChannels. Editing the key, the key location or the
 * endpoint refreshes the labels that show the key file's URL and the endpoint in use. CheckKeyFile
 * fetches the key file on a worker thread whose request can be cut through keyFileSlot_, and it
 * posts the result back to KeyFileChecked on the dialog's thread. Every way out (accept, reject,
 * the destructor) calls EndKeyFileCheck, so the worker has ended before the dialog closes or is
 * destroyed. accept checks the fields and then saves them over the stored channels.
 */
#include "app/announce_channels_dialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <chrono>
#include <optional>

#include "announce/address_safety.h"
#include "announce/indexnow.h"
#include "app/qt_text.h"
#include "core/text/mb_string.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/dialog_host.h"
#include "platform/http_client.h"
#include "state/announce_store.h"
#include "state/state_store.h"

namespace zq {
namespace {

// Makes the caption the line edit's buddy, so its mnemonic focuses the edit. It also gives the
// edit the same name and tip for screen readers. The form takes ownership of both widgets.
QLineEdit* AddField(QFormLayout* form, const QString& caption, const char* name, const QString& tip) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAccessibleName(caption);
    edit->setAccessibleDescription(tip);
    edit->setToolTip(tip);
    auto* label = new QLabel(caption);
    label->setBuddy(edit);
    form->addRow(label, edit);
    return edit;
}

QPushButton* MakeButton(const QString& caption, const char* name, const QString& tip) {
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(caption);
    button->setAccessibleDescription(tip);
    button->setToolTip(tip);
    return button;
}

// Changes the accessible name together with the text, so screen readers announce the button's
// current role (check or stop).
void SetCaption(QPushButton* button, const QString& caption) {
    button->setText(caption);
    button->setAccessibleName(caption);
}

const QString kCheckKeyFileCaption = QStringLiteral("鍵ファイルを確かめる");
const QString kStopCheckCaption = QStringLiteral("確かめるのをやめる");
const QString kNotCheckedText = QStringLiteral(
    "鍵ファイルはまだ確かめていません。サイトに置いてから「鍵ファイルを確かめる」を押してください");

// Any status not listed here, including an empty one, shows as a failure.
QString StatusText(const std::string& status) {
    if (status == state::kLedgerDone) return QStringLiteral("成功");
    if (status == state::kLedgerPending) return QStringLiteral("確認待ち");
    if (status == state::kLedgerRetry) return QStringLiteral("再送待ち");
    if (status == state::kLedgerRefused) return QStringLiteral("送らず");
    return QStringLiteral("失敗");
}

}  // namespace

// The signals are connected before Load, so the setText calls in Load also run ShowKeyFile and
// ShowEndpoint.
AnnounceChannelsDialog::AnnounceChannelsDialog(state::StateStore& store, std::string site_url,
                                               std::string site_title, QWidget* parent)
    : QDialog(parent), store_(store), siteUrl_(std::move(site_url)) {
    setObjectName(QStringLiteral("announceChannelsDialog"));
    setWindowTitle(QStringLiteral("告知の設定 - ") + FromCp932(site_title));
    auto* layout = new QVBoxLayout(this);

    auto* siteLabel = new QLabel(FromCp932(siteUrl_));
    siteLabel->setObjectName(QStringLiteral("announceSiteLabel"));
    siteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(siteLabel);

    auto* indexNowGroup = new QGroupBox(QStringLiteral("IndexNow (Bing, Yandex, Naver, Seznam, Yep)"));
    auto* indexNowForm = new QFormLayout(indexNowGroup);
    indexNowCheckBox = new QCheckBox(QStringLiteral("新しい記事と編集された記事をIndexNowに送る"));
    indexNowCheckBox->setObjectName(QStringLiteral("indexNowCheckBox"));
    indexNowForm->addRow(indexNowCheckBox);
    indexNowKeyEdit = AddField(indexNowForm, QStringLiteral("キー"), "indexNowKeyEdit",
                               QStringLiteral("英数字と「-」で8〜128文字。サイトに置く鍵ファイルの中身です"));
    auto* newKeyButton = MakeButton(QStringLiteral("新しいキーを作る"), "newIndexNowKeyButton",
                                    QStringLiteral("32文字の新しいキーを作ります"));
    indexNowForm->addRow(QString(), newKeyButton);
    keyLocationEdit = AddField(
        indexNowForm, QStringLiteral("鍵ファイルの場所"), "keyLocationEdit",
        QStringLiteral("空欄ならサイトのホストの直下 "
                       "(https://ホスト/キー.txt)。別の場所ならそのフォルダの下のURLだけが対象です"));
    indexNowEndpointEdit = AddField(indexNowForm, QStringLiteral("送信先"), "indexNowEndpointEdit",
                                    QStringLiteral("空欄なら https://api.indexnow.org/indexnow"));
    indexNowEndpointLabel = new QLabel;
    indexNowEndpointLabel->setObjectName(QStringLiteral("indexNowEndpointLabel"));
    indexNowEndpointLabel->setAccessibleName(QStringLiteral("使う送信先"));
    indexNowEndpointLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    indexNowForm->addRow(indexNowEndpointLabel);
    keyFileLabel = new QLabel;
    keyFileLabel->setObjectName(QStringLiteral("keyFileLabel"));
    keyFileLabel->setAccessibleName(QStringLiteral("サイトに置く鍵ファイル"));
    keyFileLabel->setWordWrap(true);
    keyFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    indexNowForm->addRow(keyFileLabel);
    checkKeyFileButton =
        MakeButton(kCheckKeyFileCaption, "checkKeyFileButton",
                   QStringLiteral("サイトから鍵ファイルを読み、キーが書かれているか確かめます"));
    saveKeyFileButton =
        MakeButton(QStringLiteral("鍵ファイルを保存..."), "saveKeyFileButton",
                   QStringLiteral("キーだけを1行書いたファイルを保存します。名前を「キー.txt」にして、"
                                  "サイトの鍵ファイルの場所に置いてください"));
    auto* keyFileButtons = new QHBoxLayout;
    keyFileButtons->addWidget(checkKeyFileButton);
    keyFileButtons->addWidget(saveKeyFileButton);
    keyFileButtons->addStretch(1);
    indexNowForm->addRow(keyFileButtons);
    keyFileCheckLabel = new QLabel(kNotCheckedText);
    keyFileCheckLabel->setObjectName(QStringLiteral("keyFileCheckLabel"));
    keyFileCheckLabel->setAccessibleName(QStringLiteral("鍵ファイルの確認"));
    keyFileCheckLabel->setWordWrap(true);
    keyFileCheckLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    indexNowForm->addRow(keyFileCheckLabel);
    layout->addWidget(indexNowGroup);

    auto* webSubGroup = new QGroupBox(QStringLiteral("WebSub (フィードのハブ)"));
    auto* webSubLayout = new QVBoxLayout(webSubGroup);
    webSubCheckBox = new QCheckBox(QStringLiteral("フィードがハブを示していれば、ハブに更新を知らせる"));
    webSubCheckBox->setObjectName(QStringLiteral("webSubCheckBox"));
    webSubLayout->addWidget(webSubCheckBox);
    hubsLabel = new QLabel;
    hubsLabel->setObjectName(QStringLiteral("hubsLabel"));
    hubsLabel->setWordWrap(true);
    webSubLayout->addWidget(hubsLabel);
    layout->addWidget(webSubGroup);

    auto* ledgerLabel = new QLabel(QStringLiteral("告知の履歴"));
    // Six columns. The order of the headers must match the order of the cells that FillLedger
    // builds.
    ledgerTable = new QTableWidget(0, 6);
    ledgerTable->setObjectName(QStringLiteral("ledgerTable"));
    ledgerTable->setAccessibleName(QStringLiteral("告知の履歴"));
    ledgerTable->setHorizontalHeaderLabels({QStringLiteral("日時"), QStringLiteral("チャンネル"),
                                            QStringLiteral("状態"), QStringLiteral("記事のURL"),
                                            QStringLiteral("送信先"), QStringLiteral("理由")});
    ledgerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ledgerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ledgerTable->horizontalHeader()->setStretchLastSection(true);
    ledgerTable->verticalHeader()->hide();
    ledgerLabel->setBuddy(ledgerTable);
    layout->addWidget(ledgerLabel);
    layout->addWidget(ledgerTable, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("announceChannelsButtons"));
    layout->addWidget(buttons);

    connect(newKeyButton, &QPushButton::clicked, this, &AnnounceChannelsDialog::MakeNewKey);
    connect(checkKeyFileButton, &QPushButton::clicked, this, &AnnounceChannelsDialog::CheckKeyFile);
    connect(saveKeyFileButton, &QPushButton::clicked, this, &AnnounceChannelsDialog::SaveKeyFile);
    connect(indexNowEndpointEdit, &QLineEdit::textChanged, this, &AnnounceChannelsDialog::ShowEndpoint);
    connect(buttons, &QDialogButtonBox::accepted, this, &AnnounceChannelsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AnnounceChannelsDialog::reject);
    connect(indexNowKeyEdit, &QLineEdit::textChanged, this, &AnnounceChannelsDialog::ShowKeyFile);
    connect(keyLocationEdit, &QLineEdit::textChanged, this, &AnnounceChannelsDialog::ShowKeyFile);

    Load();
    resize(720, 560);
}

AnnounceChannelsDialog::~AnnounceChannelsDialog() {
    EndKeyFileCheck();
}

// When the site has no stored channels, every field starts from a default-built SiteChannels.
void AnnounceChannelsDialog::Load() {
    const state::SiteChannels channels =
        state::LoadSiteChannels(store_, siteUrl_).value_or(state::SiteChannels{});
    indexNowCheckBox->setChecked(channels.indexnow_on);
    indexNowKeyEdit->setText(FromCp932(channels.indexnow_key));
    keyLocationEdit->setText(FromCp932(channels.indexnow_key_location));
    indexNowEndpointEdit->setText(FromCp932(channels.indexnow_endpoint));
    webSubCheckBox->setChecked(channels.websub_on);
    QStringList hubs;
    for (const std::string& hub : channels.hubs) hubs << FromCp932(hub);
    // The hubs are only shown here. They are not edited, and accept keeps whatever is stored.
    hubsLabel->setText(hubs.isEmpty()
                           ? QStringLiteral("フィードはハブを示していません (次の更新チェックで読み直します)")
                           : QStringLiteral("ハブ: ") + hubs.join(QStringLiteral(", ")));
    ShowKeyFile();
    ShowEndpoint();
    FillLedger();
}

void AnnounceChannelsDialog::FillLedger() {
    const std::vector<state::LedgerRow> rows = state::SiteLedger(store_, siteUrl_);
    // The table is resized and refilled each time, so it shows exactly the rows that SiteLedger
    // returns.
    ledgerTable->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const state::LedgerRow& r = rows[static_cast<std::size_t>(i)];
        // r.at is seconds since the epoch, shown in local time.
        const QString when =
            QDateTime::fromSecsSinceEpoch(r.at).toLocalTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        const QString cells[] = {when,
                                 FromCp932(r.channel),
                                 StatusText(r.status),
                                 FromCp932(r.entry_url),
                                 FromCp932(r.destination),
                                 FromCp932(r.reason)};
        for (int c = 0; c < 6; ++c) ledgerTable->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    ledgerTable->resizeColumnsToContents();
}

// Runs after each edit of the key or key location. The label shows either why there is no usable
// key, or the key file's URL together with its one-line content.
void AnnounceChannelsDialog::ShowKeyFile() {
    // A verdict on another key or place says nothing of this one.
    if (!CheckingKeyFile()) keyFileCheckLabel->setText(kNotCheckedText);
    const std::string key = TrimWide(ToCp932(indexNowKeyEdit->text()));
    if (key.empty()) {
        keyFileLabel->setText(QStringLiteral("キーがありません: 「新しいキーを作る」で作れます"));
        return;
    }
    if (!IsValidIndexNowKey(key)) {
        keyFileLabel->setText(QStringLiteral("キーは英数字と「-」で8〜128文字です"));
        return;
    }
    // The endpoint is left empty because the key file's URL does not depend on it.
    const IndexNowSettings settings{key, TrimWide(ToCp932(keyLocationEdit->text())), {}};
    keyFileLabel->setText(QStringLiteral("サイトに置くファイル: ") +
                          FromCp932(IndexNowKeyFileUrl(siteUrl_, settings)) +
                          QStringLiteral("\n中身 (この1行だけ): ") + FromCp932(key));
}

void AnnounceChannelsDialog::ShowEndpoint() {
    // Only the endpoint is set. IndexNowEndpoint fills in the default address when the field is
    // blank.
    const IndexNowSettings settings{{}, {}, TrimWide(ToCp932(indexNowEndpointEdit->text()))};
    indexNowEndpointLabel->setText(QStringLiteral("使う送信先: ") + FromCp932(IndexNowEndpoint(settings)));
}

void AnnounceChannelsDialog::MakeNewKey() {
    indexNowKeyEdit->setText(FromCp932(GenerateIndexNowKey()));
    // Making a key also turns IndexNow on, so the new key is saved as active when the dialog is
    // accepted.
    indexNowCheckBox->setChecked(true);
}

void AnnounceChannelsDialog::CheckKeyFile() {
    // While a check is running, the same button stops it. The result still arrives through
    // KeyFileChecked, and keyFileCheckCut_ makes it report that the check was stopped.
    if (CheckingKeyFile()) {
        keyFileCheckCut_ = true;
        keyFileSlot_->Cut();
        return;
    }
    const std::string key = TrimWide(ToCp932(indexNowKeyEdit->text()));
    if (!IsValidIndexNowKey(key)) {
        keyFileCheckLabel->setText(QStringLiteral("キーは英数字と「-」で8〜128文字です"));
        return;
    }
    const IndexNowSettings settings{key, TrimWide(ToCp932(keyLocationEdit->text())), {}};
    const std::string url = IndexNowKeyFileUrl(siteUrl_, settings);
    UrlParts parts;
    // An address that SplitUrl cannot read is reported here, and no thread is started.
    if (!SplitUrl(url, parts)) {
        keyFileCheckLabel->setText(QStringLiteral("鍵ファイルの場所を読めません: ") + FromCp932(url));
        return;
    }
    keyFileCheckLabel->setText(QStringLiteral("鍵ファイルを確かめています: ") + FromCp932(url));
    SetCaption(checkKeyFileButton, kStopCheckCaption);
    // The flags are reset before the thread starts, so a result or cut left from an earlier check
    // does not leak into this one.
    keyFileCheckCut_ = false;
    keyFileCheckDone_ = false;
    keyFileSlot_ = std::make_unique<RequestSlot>();
    // The URL and key are captured by value, so the worker does not depend on the line edits,
    // which may change while it runs.
    keyFileCheck_ = std::thread([this, url, key, slot = keyFileSlot_.get()] {
        const KeyFileCheck check = CheckIndexNowKeyFile(url, key, slot);
        // Posted to the dialog: dropped when it is gone first, which waited for this thread.
        QMetaObject::invokeMethod(
            this, [this, check] { KeyFileChecked(check.holds_key, check.url, check.reason); },
            Qt::QueuedConnection);
        // This is set only after the result is posted. EndKeyFileCheck waits for it before
        // joining.
        keyFileCheckDone_ = true;
    });
}

void AnnounceChannelsDialog::KeyFileChecked(bool holds_key, const std::string& url,
                                            const std::string& reason) {
    // The worker posts this call just before it ends, so the join waits only for the thread's last
    // steps. Joining here frees keyFileCheck_ for the next check.
    if (keyFileCheck_.joinable()) keyFileCheck_.join();
    SetCaption(checkKeyFileButton, kCheckKeyFileCaption);
    // A check that was stopped reports that it was stopped, whatever the fetch returned.
    if (keyFileCheckCut_) {
        keyFileCheckLabel->setText(QStringLiteral("鍵ファイルの確認をやめました"));
    } else if (holds_key) {
        keyFileCheckLabel->setText(QStringLiteral("鍵ファイルにキーがあります: ") + FromCp932(url));
    } else {
        // The words of `tavimora-cli indexnow`, after what the user has to do.
        const bool found = reason == Sjis("鍵ファイルの中身がキーと一致しません");
        keyFileCheckLabel->setText(
            (found ? QString() : QStringLiteral("鍵ファイルが見つかりません: ")) + FromCp932(reason) +
            QStringLiteral("\n") + FromCp932(url) +
            QStringLiteral(" にキーだけを1行書いたファイルを置いてから、もう一度確かめてください。"
                           "それまでIndexNowは送った記事を受け付けません"));
    }
}

void AnnounceChannelsDialog::EndKeyFileCheck() {
    // With no worker running this does nothing, so it is harmless to call more than once, for
    // example from accept and again from the destructor.
    if (!keyFileCheck_.joinable()) return;
    keyFileCheckCut_ = true;
    // The request is published a moment after the thread starts: cut until it has ended.
    while (!keyFileCheckDone_) {
        keyFileSlot_->Cut();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    keyFileCheck_.join();
    // Resets the caption here because KeyFileChecked, which would normally do it, may never run
    // once the dialog is closing.
    SetCaption(checkKeyFileButton, kCheckKeyFileCaption);
}

void AnnounceChannelsDialog::SaveKeyFile() {
    const std::string key = TrimWide(ToCp932(indexNowKeyEdit->text()));
    // The key is checked before asking for a path, so the user is not sent through the save dialog
    // with a key that cannot be used.
    if (!IsValidIndexNowKey(key)) {
        ShowErrorUnless(ToCp932(QStringLiteral("キーは英数字と「-」で8〜128文字です。")), false);
        return;
    }
    const std::optional<std::string> path = CurrentDialogHost().AskSaveFileName();
    // Cancelling the file dialog writes nothing and shows nothing.
    if (!path) return;
    // The key is ASCII, so this one line is UTF-8 as the search engines read it.
    std::string error;
    if (!WriteFileAtomically(*path, key + "\n", &error)) {
        // The path is shown in CP932 in the error, and as UTF-8 through QString::fromStdString in
        // the success label below.
        ShowErrorUnless(Sjis("鍵ファイルを保存できませんでした: ") + Utf8ToCp932(*path) + " (" + error + ")",
                        false);
        return;
    }
    const IndexNowSettings settings{key, TrimWide(ToCp932(keyLocationEdit->text())), {}};
    keyFileCheckLabel->setText(QStringLiteral("保存しました: ") + QString::fromStdString(*path) +
                               QStringLiteral("\nこれを ") +
                               FromCp932(IndexNowKeyFileUrl(siteUrl_, settings)) +
                               QStringLiteral(" に置いてから「鍵ファイルを確かめる」を押してください"));
}

void AnnounceChannelsDialog::reject() {
    // Ends any running check before the dialog closes.
    EndKeyFileCheck();
    QDialog::reject();
}

void AnnounceChannelsDialog::accept() {
    // Starts from the stored channels, so fields this dialog does not edit, such as the hubs, are
    // saved unchanged.
    state::SiteChannels channels = state::LoadSiteChannels(store_, siteUrl_).value_or(state::SiteChannels{});
    const std::string key = TrimWide(ToCp932(indexNowKeyEdit->text()));
    const std::string location = TrimWide(ToCp932(keyLocationEdit->text()));
    const std::string endpoint = TrimWide(ToCp932(indexNowEndpointEdit->text()));
    QString problem;
    UrlParts site, parts;
    // Only the first problem found is reported. With IndexNow off, the key is saved as typed even
    // when it is not valid.
    if (indexNowCheckBox->isChecked() && !IsValidIndexNowKey(key))
        problem = QStringLiteral("IndexNowのキーは英数字と「-」で8〜128文字です。");
    else if (!location.empty() &&
             (!SplitUrl(location, parts) || !SplitUrl(siteUrl_, site) || parts.host != site.host))
        problem = QStringLiteral("鍵ファイルはサイトと同じホストのURLに置いてください。");
    else if (!endpoint.empty() && !SplitUrl(endpoint, parts))
        problem = QStringLiteral("送信先はhttpかhttpsのURLです。");
    if (!problem.isEmpty()) {
        ShowErrorUnless(ToCp932(problem), false);
        return;
    }
    channels.indexnow_on = indexNowCheckBox->isChecked();
    channels.indexnow_key = key;
    channels.indexnow_key_location = location;
    channels.indexnow_endpoint = endpoint;
    channels.websub_on = webSubCheckBox->isChecked();
    // When the save fails the dialog stays open, so the check and the edits survive and the user
    // can try again.
    if (!state::SaveSiteChannels(store_, siteUrl_, channels)) {
        ShowErrorUnless(ToCp932(QStringLiteral("告知の設定を保存できませんでした。")), false);
        return;
    }
    // The check ends only after a successful save, just before the dialog closes.
    EndKeyFileCheck();
    QDialog::accept();
}

}  // namespace zq
