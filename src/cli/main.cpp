// tavimora-cli: the ping tool's commands for scripts, publish hooks and cron, on the same
// data folder as the window.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/data_folder_lock.h"
#include "core/text/light_strings.h"
#include "platform/data_folder.h"

namespace zq::cli {
namespace {

// Each entry holds the name, the help text, the options that take a value, whether the data folder
// must be locked for writing, the function to run, and the options that take none. PrintHelp
// prints the entries in this order. Main looks a command up by its name and passes both option
// lists to ParseArgs.
const Command kCommands[] = {
    {"ping",
     "URL [--title TITLE] [--draw N] [--at-once N]\n"
     "        Pings URL at the common servers, the site's own servers when it is\n"
     "        catalogued, and N servers drawn from the selected list.\n"
     "    ping --site URL [--draw N] [--at-once N]\n"
     "        Pings a catalogued site as the list send does. --at-once sets how many\n"
     "        servers are pinged at once (1 to 32; the window's setting, 8 by default;\n"
     "        1 pings one after another in the list's order).",
     {"title", "draw", "site", "at-once"},
     true,
     RunPing},
    {"list",
     "[--category NAME] [--urls]\n"
     "        Lists the catalogued sites, of one category when given: one line per site\n"
     "        with its fields as the catalogue holds them, separated by TABs (title, URL,\n"
     "        last ping, registered, last update, category, feed URL, HEAD date, HEAD check).\n"
     "        --urls prints the sites' URLs alone, one per line.\n"
     "    list --categories\n"
     "        Lists the category names, one per line.",
     {"category"},
     false,
     RunList,
     {"urls", "categories"}},
    {"check",
     "[URL...] [--workers N] [--ping-changed [--draw N] [--dry-run]]\n"
     "        Checks the feeds (and HEAD dates) of every catalogued site, or of the sites\n"
     "        named, as the window's update check does, and prints one line per site: URL,\n"
     "        last update and HEAD date, separated by TABs. --workers sets how many sites\n"
     "        are checked at once (1 to 64, 64 by default; never more than one request\n        at a time to "
     "one server).\n"
     "        --ping-changed then announces what the check found new: each site with new\n"
     "        posts is pinged as ping --site does (and stamped as pinged), and the new and\n"
     "        edited posts go to the site's IndexNow endpoint and its feed's hubs (WebSub).\n"
     "        Every announcement is made once; exit status 1 when one failed (a submission\n"
     "        waiting for the key check is no failure). --dry-run prints every request it\n"
     "        would send and sends nothing.",
     {"workers", "draw"},
     true,
     RunCheck,
     {"ping-changed", "dry-run"}},
    {"servers",
     "\n"
     "        Lists every ping server of the lists (common, selected, each site's own) once,\n"
     "        one line per server: URL, where it is listed, how it has been answering\n"
     "        (answering, failing, not answering: its last five pings failed for reasons\n"
     "        that do not go away, never pinged) and its record, separated by TABs.",
     {},
     false,
     RunServers},
    {"add",
     "URL [--category NAME] [--title TITLE] [--skip-head|--head]\n"
     "        Registers a site as the registration dialog does: its feed URL is read from\n"
     "        the page and its title from the feed (--title gives another), then its dates\n"
     "        are checked. A site already catalogued is updated. The HEAD check is skipped\n"
     "        unless --head is given. Prints the stored site as list does.",
     {"category", "title"},
     true,
     RunAdd,
     {"skip-head", "head"}},
    {"indexnow",
     "URL [--key KEY] [--key-location URL] [--endpoint URL]\n"
     "        Sets up IndexNow for the site at URL: stores its key (a new 32-character one\n"
     "        when none is given or stored), its key file's URL when it is not KEY.txt at\n"
     "        the root of the host, and the endpoint (https://api.indexnow.org/indexnow\n"
     "        by default); prints the key file to put on the site, then fetches it.\n"
     "        Exit status 0 when the file holds the key, 1 when not (the key is stored\n"
     "        anyway).",
     {"key", "key-location", "endpoint"},
     true,
     RunIndexNow},
    {"ledger",
     "[--site URL]\n"
     "        Prints the ledger of announcements, oldest first, of every site or of the\n"
     "        site at URL: one line per announcement with its local time, site, post URL,\n"
     "        channel, destination, status and reason, separated by TABs. With --json also\n"
     "        each site's channels (IndexNow key, key file, endpoint, WebSub hubs), so that\n"
     "        the keys can be kept.",
     {"site"},
     false,
     RunLedger},
};

// Printed after the command list in --help: what every command shares, the exit statuses of
// cli_output.h's constants, and where the data folder is looked for.
constexpr const char* kUsageTail =
    "\nEvery command takes --json for output to scripts.\n"
    "Exit status: 0 every server accepted, 1 a server failed, 2 a usage or data error\n"
    "(a state database written by a newer version included: it is left untouched),\n"
    "75 the data folder is in use by the window or another tavimora-cli, or the state\n"
    "database is held locked by another program (nothing was done),\n"
    "130 after Ctrl+C (128 + the signal's number for SIGTERM and SIGHUP).\n"
    "The data folder is $TAVIMORA_HOME, a portable folder beside the program, or\n"
    "~/.local/share/tavimora.\n";

// Sent to standard output when help is asked for and to standard error when no command is given,
// so a help request can be piped.
void PrintHelp(std::FILE* to) {
    std::fprintf(
        to, "Usage: tavimora-cli COMMAND [ARGUMENTS] [--json]\n       tavimora-cli --help | --version\n\n");
    // %.*s with the view's size prints a string_view, which need not end in a NUL.
    for (const Command& c : kCommands)
        std::fprintf(to, "    %.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                     static_cast<int>(c.synopsis.size()), c.synopsis.data());
    std::fputs(kUsageTail, to);
}

std::string ExecutableDir() {
    std::error_code ec;
    // /proc/self/exe is Linux's link to the running program; on failure the empty text goes to
    // ChooseDataFolder.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// Order: help and version first, then the command, then its arguments, then the lock, then the
// run. Nothing is locked before the arguments are known to be valid, so a usage error returns 2
// without taking the data folder's lock.
int Main(const std::vector<std::string>& words) {
    if (words.empty()) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    // Only the first word is checked here; --help after a command reaches the help field through
    // ParseArgs.
    if (words[0] == "--help" || words[0] == "-h") {
        PrintHelp(stdout);
        return kExitOk;
    }
    if (words[0] == "--version") {
        std::printf("tavimora-cli %s\n", ZQ_VERSION);
        return kExitOk;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (c.name == words[0]) command = &c;
    // --json is looked for among all the words before parsing, so an unknown command or a bad
    // argument still reports its error as JSON when asked. A "--json" that is an option's value or
    // that comes after "--" counts too.
    const bool json_wanted = std::find(words.begin(), words.end(), "--json") != words.end();
    // Serves the errors found before the parsed arguments are known.
    const Output usage_out(json_wanted);
    if (!command) {
        usage_out.Error("unknown command \"" + words[0] + "\" (see tavimora-cli --help)");
        return kExitUsage;
    }
    std::string error;
    // The command's name is dropped, and the rest is parsed with that command's own option lists.
    const auto args =
        ParseArgs({words.begin() + 1, words.end()}, command->value_options, error, command->flag_options);
    if (!args) {
        usage_out.Error(error);
        return kExitUsage;
    }
    // --help after a command prints the whole help, not only that command's entry.
    if (args->help) {
        PrintHelp(stdout);
        return kExitOk;
    }
    const Output out(args->json);
    // ChooseDataFolder is given the program's own folder, for the portable case that kUsageTail
    // names.
    CommandContext context{ChooseDataFolder(ExecutableDir()), out};
    // The lock lives until Main returns, so it covers the whole run of a writing command;
    // read-only commands run without it.
    std::optional<DataFolderLock> lock;
    if (command->writes_data) {
        std::string refusal;
        lock = LockDataFolderForWriting(context.data_folder, refusal);
        if (!lock) {
            out.Error(refusal);
            // 75 (kExitBusy) lets a scheduler retry later; nothing has been written.
            return kExitBusy;
        }
    }
    // A FileError that escapes any command becomes a message and the usage exit status; other
    // exceptions are not caught here.
    try {
        return command->run(context, *args);
    } catch (const FileError& e) {
        out.Error(e.what());
        return kExitUsage;
    }
}

}  // namespace
}  // namespace zq::cli

int main(int argc, char** argv) {
    // argv[0], the program's name, is left out, so Main's first word is the command.
    return zq::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
