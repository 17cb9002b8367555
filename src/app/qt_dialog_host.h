#pragma once

#include "platform/dialog_host.h"

namespace zq {

// Shows the program's message boxes as real modal QMessageBox boxes over the active window.
class QtDialogHost final : public DialogHost {
public:
    void ShowError(const std::string& message) override;
    DialogResult AskYesNo(const std::string& message, bool default_no) override;
    std::optional<std::string> AskText(const std::string& title, const std::string& prompt,
                                       const std::string& initial) override;
    std::optional<std::string> AskOpenFileName() override;
    std::optional<std::string> AskSaveFileName() override;
};

}  // namespace zq
