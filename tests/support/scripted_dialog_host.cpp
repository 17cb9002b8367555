/*
 * Stands in for the dialog layer during a test. The constructor installs the object as the dialog
 * host and remembers the previous host, which the destructor puts back. Every dialog is appended
 * to shown_. Yes/no questions take the next scripted answer, and input or file dialogs take the
 * next scripted text, in the order they were scripted.
 */
#include "support/scripted_dialog_host.h"

#include <gtest/gtest.h>

namespace zq::test {

ScriptedDialogHost::ScriptedDialogHost() : previous_(SetDialogHost(this)) {}

ScriptedDialogHost::~ScriptedDialogHost() {
    SetDialogHost(previous_);
}

std::vector<std::string> ScriptedDialogHost::errors() const {
    std::vector<std::string> out;
    // Keeps the messages of Error entries only, in the order they were shown.
    for (const auto& s : shown_)
        if (s.kind == Shown::Kind::Error) out.push_back(s.message);
    return out;
}

void ScriptedDialogHost::ShowError(const std::string& message) {
    shown_.push_back({Shown::Kind::Error, message, false});
}

DialogResult ScriptedDialogHost::AskYesNo(const std::string& message, bool default_no) {
    shown_.push_back({Shown::Kind::Question, message, default_no});
    if (answers_.empty()) {
        // With no answer left, the test is marked failed but keeps running, and the question
        // counts as cancelled.
        ADD_FAILURE() << "unexpected question: " << message;
        return DialogResult::Cancel;
    }
    const DialogResult r = answers_.front();
    answers_.pop_front();
    return r;
}

// Records the dialog first, so an unscripted one still shows up in shown().
std::optional<std::string> ScriptedDialogHost::NextText(Shown::Kind kind, const std::string& message) {
    shown_.push_back({kind, message, false});
    if (texts_.empty()) {
        ADD_FAILURE() << "unexpected input: " << message;
        return std::nullopt;
    }
    auto text = texts_.front();
    texts_.pop_front();
    return text;
}

std::optional<std::string> ScriptedDialogHost::AskText(const std::string& title, const std::string& prompt,
                                                       const std::string&) {
    // Title and prompt are joined with '|' in the record. The initial text is neither recorded nor
    // used.
    return NextText(Shown::Kind::Input, title + "|" + prompt);
}

std::optional<std::string> ScriptedDialogHost::AskOpenFileName() {
    return NextText(Shown::Kind::OpenFile, "");
}

std::optional<std::string> ScriptedDialogHost::AskSaveFileName() {
    return NextText(Shown::Kind::SaveFile, "");
}

}  // namespace zq::test
