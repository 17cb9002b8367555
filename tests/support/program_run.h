#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace zq::test {

struct ProgramResult {
    int exit_status = -1;  // -1 when the program did not exit by itself
    std::string out;       // standard output
    std::string err;       // standard error
};

// A program run as a process with extra environment variables, its standard output and
// standard error caught in files of out_dir. Killed and reaped when the object goes
// without a Wait.
class RunningProgram final {
public:
    RunningProgram(const std::vector<std::string>& argv,
                   const std::vector<std::pair<std::string, std::string>>& env, const std::string& out_dir);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void Signal(int signal_number);
    ProgramResult Wait();

private:
    pid_t pid_ = -1;
    std::string out_path_, err_path_;
};

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& out_dir);

}  // namespace zq::test
