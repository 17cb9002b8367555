#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace zq {

namespace state {
class StateStore;
}

// "告知の設定" of one site: its IndexNow key, key file and endpoint, whether its feed's
// hub hears of new posts, and the ledger of what was announced for it. OK stores the
// channels in the state database.
class AnnounceChannelsDialog final : public QDialog {
    Q_OBJECT
public:
    // store is the window's; it outlives the dialog.
    AnnounceChannelsDialog(state::StateStore& store, std::string site_url, std::string site_title,
                           QWidget* parent = nullptr);
    ~AnnounceChannelsDialog() override;

public slots:
    void MakeNewKey();
    void accept() override;

private:
    void Load();
    void FillLedger();
    // Shows where the key file must be for the key and location typed.
    void ShowKeyFile();

    state::StateStore& store_;
    const std::string siteUrl_;
    QCheckBox* indexNowCheckBox;
    QLineEdit* indexNowKeyEdit;
    QLineEdit* keyLocationEdit;
    QLineEdit* indexNowEndpointEdit;
    QLabel* keyFileLabel;
    QCheckBox* webSubCheckBox;
    QLabel* hubsLabel;
    QTableWidget* ledgerTable;
};

}  // namespace zq
