// The window's side of the data folder: its lock, the settings file, the catalogue's
// load report, and what the close saves.
#include <QEvent>
#include <ctime>

#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/send_log_page.h"
#include "app/single_send_page.h"
#include "app/window_placement.h"
#include "core/settings/settings_file.h"
#include "ping/send_log.h"
#include "platform/code_page.h"
#include "platform/data_folder.h"
#include "platform/dialog_host.h"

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

    RestoreWindowPlacement(this, kMainWindowName, false);
    if (registration_dialog_) RestoreWindowPlacement(registration_dialog_, kRegistrationDialogName, true);
}

void MainWindow::RestoreWindowPlacement(QWidget* window, const char* window_name, bool keep_size) {
    const std::optional<WindowBounds> stored =
        settings_->RestoreFormPosition(window_name, BoundsOf(NormalGeometry(window)), keep_size);
    if (!stored) return;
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
        settings_->SaveFormPosition(kRegistrationDialogName, BoundsOf(NormalGeometry(registration_dialog_)));
    } else if (const std::string stored = settings_->ReadString(dialog_key); !stored.empty()) {
        // Without the dialog its stored place is kept, in its usual order.
        settings_->WriteString(dialog_key, stored);
    }
    settings_->WriteString(kCatalogueFileNameSetting, state_.catalogueFileName);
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

}  // namespace zq
