#pragma once

#include <string>

namespace zq {

enum class DialogResult { Yes, No, Cancel };

// Every message box of the program goes through the installed host: the application
// shows real boxes, tests install a scripted host that records and answers.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    // A modal error box with one OK button.
    virtual void ShowError(const std::string& message) = 0;
    // A modal Yes/No confirmation. With default_no the No button has the focus, so
    // Enter answers No. Escape answers No; closing the box without an answer is Cancel.
    virtual DialogResult AskYesNo(const std::string& message, bool default_no) = 0;
};

// Installs host (not owned) and returns the one it replaces. nullptr restores the
// fallback host, which writes errors to stderr and answers every question No.
DialogHost* SetDialogHost(DialogHost* host);
DialogHost& CurrentDialogHost();

}  // namespace zq
