/*
 * Starts a program with posix_spawn, giving it the current environment with the test's variables
 * laid over it and sending its standard output and error to two files. Wait reaps the process and
 * collects the exit status and both files. The destructor kills and reaps a process that nobody
 * waited for, and RunProgram is start followed by Wait.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// The current process's environment, the base from which the child's environment is built.
extern char** environ;

namespace zq::test {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv,
                               const std::vector<std::pair<std::string, std::string>>& env,
                               const std::string& out_dir)
    : out_path_(out_dir + "/program.out"), err_path_(out_dir + "/program.err") {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // An inherited entry is dropped when it begins with "NAME=" for any overriding name, so
        // each overridden variable appears only once. For example, env {{"HOME","/tmp/x"}} drops
        // "HOME=/root" here and adds "HOME=/tmp/x" below.
        for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into the strings of environment, which must stay alive and unchanged until
    // posix_spawn has run.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn does not search PATH, so argv[0] has to be a path to the executable.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    if (rc != 0) throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(rc));
}

RunningProgram::~RunningProgram() {
    // pid_ is -1 once Wait has reaped the process, so the destructor neither kills nor waits a
    // second time.
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

void RunningProgram::Signal(int signal_number) {
    if (pid_ > 0) kill(pid_, signal_number);
}

ProgramResult RunningProgram::Wait() {
    ProgramResult result;
    int status = 0;
    // A program ended by a signal, for instance through Signal, keeps exit_status at -1.
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    // Marks the process as reaped, whatever waitpid returned.
    pid_ = -1;
    result.out = ReadFile(out_path_);
    result.err = ReadFile(err_path_);
    return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& out_dir) {
    return RunningProgram(argv, env, out_dir).Wait();
}

}  // namespace zq::test
