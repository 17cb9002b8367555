#pragma once

#include <optional>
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
    // A one-line input box; nullopt when cancelled.
    virtual std::optional<std::string> AskText(const std::string& title, const std::string& prompt,
                                               const std::string& initial) = 0;
    // File dialogs; the chosen path (in the file system's encoding), nullopt when cancelled.
    // The open dialog offers existing files only; the save dialog asks before it lets an
    // existing file be overwritten.
    virtual std::optional<std::string> AskOpenFileName() = 0;
    virtual std::optional<std::string> AskSaveFileName() = 0;
};

// Installs host (not owned) and returns the one it replaces. nullptr restores the
// fallback host, which writes errors to stderr, answers every question No and
// cancels every input.
DialogHost* SetDialogHost(DialogHost* host);
DialogHost& CurrentDialogHost();

}  // namespace zq
