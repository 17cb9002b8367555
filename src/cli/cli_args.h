#pragma once

// The command line after the command's name: operands, "--name value" (or "--name=value")
// options, and flags ("--name" alone).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::cli {

struct Args {
    std::vector<std::string> operands;
    std::map<std::string, std::string, std::less<>> options;  // by name, without "--"
    std::vector<std::string> flags;                           // by name, without "--"
    bool json = false;
    bool help = false;

    std::optional<std::string> Option(std::string_view name) const;
    bool Flag(std::string_view name) const;
};

// value_options: the names that take a value; flag_options: those that take none. An
// unknown option, a missing value, a flag with a value or an option given twice is an
// error: the result is nullopt and error tells why.
std::optional<Args> ParseArgs(const std::vector<std::string>& words,
                              const std::vector<std::string_view>& value_options, std::string& error,
                              const std::vector<std::string_view>& flag_options = {});

// A whole decimal number in 0..max; nullopt for anything else.
std::optional<int> ParseCount(std::string_view text, int max);

}  // namespace zq::cli
