#include "support/scripted_dialog_host.h"

#include <gtest/gtest.h>

namespace zq::test {

ScriptedDialogHost::ScriptedDialogHost() : previous_(SetDialogHost(this)) {}

ScriptedDialogHost::~ScriptedDialogHost() {
    SetDialogHost(previous_);
}

std::vector<std::string> ScriptedDialogHost::errors() const {
    std::vector<std::string> out;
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
        ADD_FAILURE() << "unexpected question: " << message;
        return DialogResult::Cancel;
    }
    const DialogResult r = answers_.front();
    answers_.pop_front();
    return r;
}

}  // namespace zq::test
