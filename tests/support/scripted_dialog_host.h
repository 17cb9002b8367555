#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

namespace zq::test {

// Records every message box and answers questions from a script; installs itself
// for its lifetime. A question without a scripted answer fails the test.
class ScriptedDialogHost final : public DialogHost {
public:
    struct Shown {
        enum class Kind { Error, Question } kind;
        std::string message;
        bool default_no = false;
    };

    ScriptedDialogHost();
    ~ScriptedDialogHost() override;

    void Answer(DialogResult result) { answers_.push_back(result); }
    const std::vector<Shown>& shown() const { return shown_; }
    std::vector<std::string> errors() const;

    void ShowError(const std::string& message) override;
    DialogResult AskYesNo(const std::string& message, bool default_no) override;

private:
    DialogHost* previous_;
    std::deque<DialogResult> answers_;
    std::vector<Shown> shown_;
};

}  // namespace zq::test
