// The window's side of the data folder: its lock, the settings file, the catalogue's
// load report, and what the close saves.
#include <QEvent>
#include <ctime>
#include <optional>
#include <string>

#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/send_log_page.h"
#include "app/single_send_page.h"
#include "app/window_placement.h"
#include "core/settings/settings_file.h"
#include "core/text/mb_string.h"
#include "ping/send_log.h"
#include "platform/code_page.h"
#include "platform/data_folder.h"
#include "platform/dialog_host.h"
#include "state/server_record_writer.h"
#include "state/state_store.h"

namespace zq {
namespace {

// The kept layout values as the pages are designed, which a first start shows.
constexpr int kDesignedCategoryTreeWidth = 141;
constexpr int kDesignedDrawCount = 0;
constexpr int kDesignedUpperCheckListHeight = 172;

WindowBounds BoundsOf(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

}  // namespace

bool MainWindow::LockDataFolder() {
    DataFolderLockFailure failure;
    folder_lock_ = TryLockDataFolder(state_.dataFolder, &failure);
    if (folder_lock_) return true;
    CurrentDialogHost().ShowError(DataFolderLockMessage(Utf8ToCp932(state_.dataFolder), failure));
    return false;
}

void MainWindow::RestoreSettings() {
    settings_ = std::make_unique<SettingsFile>(state_.dataFolder + kSettingsFileName);
    settings_->RegisterProperty(kCategoryTreeWidthKey, kDesignedCategoryTreeWidth);
    settings_->RegisterProperty(kListSendDrawCountKey, kDesignedDrawCount);
    settings_->RegisterProperty(kSingleSendDrawCountKey, kDesignedDrawCount);
    settings_->RegisterProperty(kServerListHeightKey, kDesignedUpperCheckListHeight);
    settings_->Load();

    const PropertyStore& values = settings_->Properties();
    listSendPage->SetCategoryTreeWidth(
        values.Value(kCategoryTreeWidthKey).value_or(kDesignedCategoryTreeWidth));
    listSendPage->SetDrawCount(values.Value(kListSendDrawCountKey).value_or(kDesignedDrawCount));
    singleSendPage->SetDrawCount(values.Value(kSingleSendDrawCountKey).value_or(kDesignedDrawCount));
    singleSendPage->SetUpperCheckListHeight(
        values.Value(kServerListHeightKey).value_or(kDesignedUpperCheckListHeight));

    state_.catalogueFileName = CatalogueFileNameFor(*settings_, state_.dataFolder);
    RestoreWatchSettings();

    RestoreWindowPlacement(this, kMainWindowName, false);
    if (registration_dialog_) RestoreWindowPlacement(registration_dialog_, kRegistrationDialogName, true);
}

namespace {

// Named values of the schedule and the check, after the catalogue's name. They are
// written once a user set them, so a first run keeps the file's usual three lines.
constexpr const char* kAutoCheckMinutesSetting = "AutoCheckMinutes";
constexpr const char* kAutoPingChangedSetting = "AutoPingChanged";
// Read only: how many sites the update check asks at once (1 to 64).
constexpr const char* kCheckWorkersSetting = "CheckWorkers";

std::optional<int> NumberSetting(const SettingsFile& settings, const char* name) {
    const std::string text = TrimWide(settings.ReadString(name));
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

}  // namespace

void MainWindow::RestoreWatchSettings() {
    if (const auto minutes = NumberSetting(*settings_, kAutoCheckMinutesSetting))
        state_.SetAutoCheckMinutes(*minutes);
    if (const auto on = NumberSetting(*settings_, kAutoPingChangedSetting))
        state_.SetAutoPingChanged(*on != 0);
    if (const auto workers = NumberSetting(*settings_, kCheckWorkersSetting);
        workers && *workers >= 1 && *workers <= 64)
        state_.checkWorkers = *workers;
    // Read only, as the check's worker count: pings under way at once.
    if (const auto at_once = NumberSetting(*settings_, kPingsAtOnceSetting);
        at_once && *at_once >= 1 && *at_once <= kMaxPingsAtOnce)
        state_.pingsAtOnce = *at_once;
}

void MainWindow::SaveWatchSettings() {
    if (state_.AutoCheckMinutes() != 0 || !settings_->ReadString(kAutoCheckMinutesSetting).empty())
        settings_->WriteString(kAutoCheckMinutesSetting, std::to_string(state_.AutoCheckMinutes()));
    if (state_.AutoPingChanged() || !settings_->ReadString(kAutoPingChangedSetting).empty())
        settings_->WriteString(kAutoPingChangedSetting, state_.AutoPingChanged() ? "1" : "0");
}

void MainWindow::RestoreWindowPlacement(QWidget* window, const char* window_name, bool keep_size) {
    const std::optional<WindowBounds> stored =
        settings_->RestoreFormPosition(window_name, BoundsOf(NormalGeometry(window)), keep_size);
    if (!stored) return;
    // Earlier versions stored a dialog that was never shown at the screen's corner: that
    // is no place the user chose, and the dialog opens centred on the main window instead.
    if (window != this && stored->left == 0 && stored->top == 0) return;
    RestoreNormalGeometry(window, QRect(stored->left, stored->top, stored->width, stored->height), keep_size);
}

void MainWindow::KeepRegistrationDialogPlacement(QWidget* dialog) {
    registration_dialog_ = dialog;
    if (dialog && settings_) RestoreWindowPlacement(dialog, kRegistrationDialogName, true);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (watched == singleSendPage) single_send_page_shown_ = true;
        if (watched == listSendPage) list_send_page_shown_ = true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::SaveSettings() {
    PropertyStore& values = settings_->Properties();
    if (list_send_page_shown_) values.SetValue(kCategoryTreeWidthKey, listSendPage->CategoryTreeWidth());
    values.SetValue(kListSendDrawCountKey, listSendPage->DrawCount());
    values.SetValue(kSingleSendDrawCountKey, singleSendPage->DrawCount());
    if (single_send_page_shown_)
        values.SetValue(kServerListHeightKey, singleSendPage->UpperCheckListHeight());

    settings_->SaveFormPosition(kMainWindowName, BoundsOf(NormalGeometry(this)));
    const std::string dialog_key = std::string(kRegistrationDialogName) + ".Pos";
    if (registration_dialog_) {
        QRect place = NormalGeometry(registration_dialog_);
        // Neither shown nor restored, the dialog has no place yet: stored is where its first
        // showing puts it, centred on the main window, and not the screen's corner.
        if (!registration_dialog_->testAttribute(Qt::WA_Moved))
            place.moveCenter(NormalGeometry(this).center());
        settings_->SaveFormPosition(kRegistrationDialogName, BoundsOf(place));
    } else if (const std::string stored = settings_->ReadString(dialog_key); !stored.empty()) {
        // Without the dialog its stored place is kept, in its usual order.
        settings_->WriteString(dialog_key, stored);
    }
    settings_->WriteString(kCatalogueFileNameSetting, state_.catalogueFileName);
    SaveWatchSettings();
    // Only the window's layout is lost when this fails: nobody is asked about it.
    settings_->Save();
}

void MainWindow::SaveAtClose() {
    // An edit of the personal list not stored yet belongs to the catalogue saved below.
    listSendPage->StorePendingPersonalPings();
    SaveSettings();
    SaveUntilDone(state_.CataloguePath(), [this](std::string* error) { return SaveCatalogueFile(error); });
    if (!sendLogPage->MayReplaceFailureLog()) return;
    const std::string failure_log = state_.dataFolder + kFailureLogFileName;
    SaveUntilDone(failure_log,
                  [&](std::string* error) { return sendLogPage->SaveFailureLog(failure_log, error); });
}

void MainWindow::OpenStateStore() {
    state::OpenReport report;
    state_store_ = state::StateStore::Open(state_.dataFolder, &report);
    state_.stateStore = state_store_.get();
    state_.ReloadEntryNews();
    state_.ReloadLastingFailures();
    server_record_writer_ = std::make_unique<state::ServerRecordWriter>(*state_store_);
    state_.serverRecords = state::LoadServerRecords(*state_store_);
    emit state_.serverRecordsChanged();
    if (report.locked) {
        CurrentDialogHost().ShowError(
            Sjis("状態データベース (tavimora.db) を別のプログラムがロックしたままで、開けませんでした。") +
            "\r\n" +
            Sjis("ファイルには手を加えていません。この実行の間の記録（更新チェック、通知の記録、"
                 "IndexNowのキー）は保存されません。") +
            "\r\n\r\n" + Utf8ToCp932(report.reason));
    } else if (report.newer) {
        CurrentDialogHost().ShowError(
            Sjis("状態データベース (tavimora.db) はこのプログラムより新しい版で書かれています。") + "\r\n" +
            Sjis("ファイルには手を加えず、この実行の間の記録は保存しません。新しい版のTavimora 1号で開けば、"
                 "これまでの記録はそのまま使えます。") +
            "\r\n\r\n" + Utf8ToCp932(report.reason));
    } else if (report.set_aside) {
        std::string text =
            Sjis("状態データベースが壊れていたため、") + Utf8ToCp932(report.set_aside_as) +
            Sjis(" として残し、新しく作り直しました。") + "\r\n" +
            Sjis("読み出せた記録（IndexNowのキー、通知の記録、サーバーの記録など）は引き継ぎました。");
        if (!report.not_carried.empty()) {
            text += "\r\n\r\n" + Sjis("引き継げなかったもの:");
            for (const std::string& line : report.not_carried) text += "\r\n" + Utf8ToCp932(line);
        }
        CurrentDialogHost().ShowError(text + "\r\n\r\n" + Utf8ToCp932(report.reason));
    } else if (report.in_memory) {
        CurrentDialogHost().ShowError(
            Sjis("更新チェックの記録を保存できません。この実行の間だけ記録します。") + "\r\n\r\n" +
            Utf8ToCp932(report.reason));
    }
}

}  // namespace zq
