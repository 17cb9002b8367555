#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

namespace zq::test {

// Records every message box and answers questions from a script; installs itself
// for its lifetime. A question without a scripted answer fails the test.
class ScriptedDialogHost final : public DialogHost {
public:
    struct Shown {
        enum class Kind { Error, Question, Input, OpenFile, SaveFile } kind;
        std::string message;
        bool default_no = false;
    };

    ScriptedDialogHost();
    ~ScriptedDialogHost() override;

    void Answer(DialogResult result) { answers_.push_back(result); }
    // The next input box or file dialog gives text; nullopt cancels it.
    void Type(std::optional<std::string> text) { texts_.push_back(std::move(text)); }
    const std::vector<Shown>& shown() const { return shown_; }
    std::vector<std::string> errors() const;

    void ShowError(const std::string& message) override;
    DialogResult AskYesNo(const std::string& message, bool default_no) override;
    std::optional<std::string> AskText(const std::string& title, const std::string& prompt,
                                       const std::string& initial) override;
    std::optional<std::string> AskOpenFileName() override;
    std::optional<std::string> AskSaveFileName() override;

private:
    DialogHost* previous_;
    std::optional<std::string> NextText(Shown::Kind kind, const std::string& message);

    std::deque<DialogResult> answers_;
    std::deque<std::optional<std::string>> texts_;
    std::vector<Shown> shown_;
};

}  // namespace zq::test
