/*
 * Splits the words after a command's name into operands, valued options and flags in one
 * left-to-right pass, and reads counts from option values. --json and --help are known to every
 * command; any other "--" word must be in the command's lists. After a bare "--" every word is an
 * operand, and a word shorter than two characters or not starting with "--" is always one, so "-"
 * and "-x" pass through as operands.
 */
#include "cli/cli_args.h"

#include <algorithm>
#include <charconv>

namespace zq::cli {

std::optional<std::string> Args::Option(std::string_view name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

bool Args::Flag(std::string_view name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

std::optional<Args> ParseArgs(const std::vector<std::string>& words,
                              const std::vector<std::string_view>& value_options, std::string& error,
                              const std::vector<std::string_view>& flag_options) {
    Args args;
    bool operands_only = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (operands_only || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            args.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            operands_only = true;
            continue;
        }
        std::string name = word.substr(2);
        std::optional<std::string> value;
        // Only the first '=' splits: "--title=a=b" gives the name "title" and the value "a=b", and
        // "--x=" gives an empty value that still counts as given.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "json" || name == "help") {
            if (value) {
                error = "--" + name + " takes no value";
                return std::nullopt;
            }
            (name == "json" ? args.json : args.help) = true;
            continue;
        }
        if (std::find(flag_options.begin(), flag_options.end(), name) != flag_options.end()) {
            if (value) {
                error = "--" + name + " takes no value";
                return std::nullopt;
            }
            if (args.Flag(name)) {
                error = "--" + name + " given twice";
                return std::nullopt;
            }
            args.flags.push_back(name);
            continue;
        }
        if (std::find(value_options.begin(), value_options.end(), name) == value_options.end()) {
            error = "unknown option --" + name;
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 == words.size()) {
                error = "--" + name + " needs a value";
                return std::nullopt;
            }
            // Without "=", the next word is the value even when it starts with "--": "--draw
            // --json" takes "--json" as draw's value.
            value = words[++i];
        }
        if (!args.options.emplace(name, *value).second) {
            error = "--" + name + " given twice";
            return std::nullopt;
        }
    }
    return args;
}

std::optional<int> ParseCount(std::string_view text, int max) {
    int value = -1;
    // from_chars stops at the first non-digit, so "12x" leaves end short of the text, while "+5"
    // and " 5" fail outright; a number past int's range sets ec, and "-3" parses but fails the
    // lower bound.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max)
        return std::nullopt;
    return value;
}

}  // namespace zq::cli
