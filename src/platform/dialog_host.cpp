/*
 * Keeps one global pointer to the installed dialog host, with a static fallback, so
 * CurrentDialogHost always returns a host even before the application installs one.
 */
#include "platform/dialog_host.h"

#include <cstdio>

#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

class FallbackHost final : public DialogHost {
public:
    void ShowError(const std::string& message) override {
        std::fprintf(stderr, "%s\n", StoredCp932ToUtf8(message).c_str());
    }
    // Every question is answered No whatever default_no asks for, so code running without a host
    // never confirms anything.
    DialogResult AskYesNo(const std::string&, bool) override { return DialogResult::No; }
    std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> AskOpenFileName() override { return std::nullopt; }
    std::optional<std::string> AskSaveFileName() override { return std::nullopt; }
};

FallbackHost g_fallback;
DialogHost* g_host = nullptr;

}  // namespace

DialogHost* SetDialogHost(DialogHost* host) {
    DialogHost* old = g_host;
    g_host = host;
    return old;
}

DialogHost& CurrentDialogHost() {
    return g_host ? *g_host : g_fallback;
}

}  // namespace zq
