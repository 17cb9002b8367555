#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zq {

class RequestSlot;

namespace state {
class StateStore;
}

// "告知の設定" of one site: its IndexNow key, key file and endpoint, whether its feed's
// hub hears of new posts, and the ledger of what was announced for it. The key file can
// be saved for upload and checked on the site, as `tavimora-cli indexnow` checks it: the
// check runs off the main thread and can be cut. OK stores the channels in the state
// database.
class AnnounceChannelsDialog final : public QDialog {
    Q_OBJECT
public:
    // store is the window's; it outlives the dialog.
    AnnounceChannelsDialog(state::StateStore& store, std::string site_url, std::string site_title,
                           QWidget* parent = nullptr);
    ~AnnounceChannelsDialog() override;

    // Whether a check of the key file is under way.
    bool CheckingKeyFile() const { return keyFileCheck_.joinable(); }

public slots:
    void MakeNewKey();
    // Fetches the key file and says whether it holds the key; while a check runs, cuts it.
    void CheckKeyFile();
    // Writes the key as the file to put on the site, where the user chooses.
    void SaveKeyFile();
    void accept() override;
    void reject() override;

private:
    void Load();
    void FillLedger();
    // Shows where the key file must be for the key and location typed.
    void ShowKeyFile();
    void ShowEndpoint();
    void KeyFileChecked(bool holds_key, const std::string& url, const std::string& reason);
    // Cuts a check under way and waits for its thread.
    void EndKeyFileCheck();

    state::StateStore& store_;
    const std::string siteUrl_;
    QCheckBox* indexNowCheckBox;
    QLineEdit* indexNowKeyEdit;
    QLineEdit* keyLocationEdit;
    QLineEdit* indexNowEndpointEdit;
    QLabel* indexNowEndpointLabel;
    QLabel* keyFileLabel;
    QPushButton* checkKeyFileButton;
    QPushButton* saveKeyFileButton;
    QLabel* keyFileCheckLabel;
    QCheckBox* webSubCheckBox;
    QLabel* hubsLabel;
    QTableWidget* ledgerTable;

    std::unique_ptr<RequestSlot> keyFileSlot_;  // the check's request, cut from here
    std::thread keyFileCheck_;
    std::atomic<bool> keyFileCheckDone_{true};  // its thread has nothing more to do
    bool keyFileCheckCut_ = false;              // the user stopped it
};

}  // namespace zq
