/*
 * Opens the state database for the commands and turns the store's open report into messages and an
 * exit status. The writing path refuses a locked or newer database and warns about a rebuilt or
 * memory-only one. The reading path only warns and always hands back the store it got.
 */
#include "cli/state_access.h"

#include <cstdio>
#include <string>

namespace zq::cli {
namespace {

// A warning on standard error only: the command goes on, and its JSON stays whole.
void Warning(const std::string& utf8) {
    // Every warning line is prefixed with the program name and ends in a line feed.
    const std::string line = "tavimora-cli: warning: " + utf8 + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::unique_ptr<state::StateStore> OpenStateForWriting(const CommandContext& context, int& status) {
    state::OpenReport report;
    auto store = state::StateStore::Open(context.data_folder, &report);
    const std::string path = context.data_folder + state::kStateFileName;
    // Locked is checked before newer, so a report marked both exits with kExitBusy, and neither
    // case hands a store back.
    if (report.locked) {
        context.out.Error("状態データベース (" + path +
                          ") を別のプログラムがロックしたままです。何もせずに終了します。"
                          "しばらくしてからやり直してください。(" +
                          report.reason + ")");
        status = kExitBusy;
        return nullptr;
    }
    if (report.newer) {
        context.out.Error(
            "状態データベース (" + path +
            ") はこのプログラムより新しい版で書かれています。書き換えないよう、何もせずに終了します。"
            "新しい版の tavimora-cli を使ってください。(" +
            report.reason + ")");
        status = kExitUsage;
        return nullptr;
    }
    // Set aside is checked before in memory, so at most one of the two warnings is printed; each
    // row not carried over then gets its own warning line.
    if (report.set_aside) {
        Warning("the state database was damaged (" + report.reason + "); it was kept as " +
                report.set_aside_as + " and made anew with every row that could still be read");
        for (const std::string& line : report.not_carried) Warning("not carried over: " + line);
    } else if (report.in_memory) {
        Warning("the state database cannot be written (" + report.reason +
                "); nothing is remembered after this run");
    }
    status = kExitOk;
    return store;
}

std::unique_ptr<state::StateStore> OpenStateForReading(const CommandContext& context) {
    state::OpenReport report;
    state::OpenOptions options;
    options.read_only = true;
    auto store = state::StateStore::Open(context.data_folder, &report, options);
    // A store in memory with an empty reason is opened without a warning.
    if (report.in_memory && !report.reason.empty())
        Warning("the state database cannot be read (" + report.reason + "); its records are left out");
    return store;
}

}  // namespace zq::cli
