#pragma once

// The commands of the command line. Each command is one entry of the table in main.cpp;
// a command marked as writing runs only with the data folder's lock held.

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_output.h"

namespace zq::cli {

struct CommandContext {
    std::string data_folder;  // ends with '/'
    const Output& out;
};

struct Command {
    std::string_view name;
    std::string_view synopsis;  // for --help: the arguments after the name, and what it does
    std::vector<std::string_view> value_options;
    bool writes_data;
    int (*run)(CommandContext& context, const Args& args);
    std::vector<std::string_view> flag_options = {};
};

int RunPing(CommandContext& context, const Args& args);
int RunList(CommandContext& context, const Args& args);
int RunCheck(CommandContext& context, const Args& args);
int RunAdd(CommandContext& context, const Args& args);
int RunServers(CommandContext& context, const Args& args);
int RunIndexNow(CommandContext& context, const Args& args);
int RunLedger(CommandContext& context, const Args& args);

}  // namespace zq::cli
