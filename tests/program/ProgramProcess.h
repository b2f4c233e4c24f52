#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velt::testing {

// One velt-files process of the build under test, started on a given home with its output kept in
// files, so that a test can wait for its page, stop it as a person would and read what it printed.
// The object owns the process: one still running when the object goes is killed and reaped.
class ProgramProcess {
public:
    // Starts `velt-files --home <home> --no-browser <extra...>`; its stdout and stderr go to files in `logs`.
    // `variables` ("NAME=value") are added to its environment.
    ProgramProcess(const std::filesystem::path& home, const std::filesystem::path& logs, std::vector<std::string> extra = {},
                   std::vector<std::string> variables = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // The page address once it printed one (none when it ended or did not within `limit`).
    std::optional<std::string> waitForPageAddress(std::chrono::milliseconds limit);
    void signal(int number);
    // Stops the process (SIGSTOP) and returns once it has stopped; signal(SIGCONT) lets it go on.
    bool freeze();
    // The exit status (or 128 + the signal that ended it); none when it still runs after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

    std::string output() const;
    std::string errors() const;
    // A sanitizer's report in what it printed, or "".
    std::string sanitizerReport() const;

private:
    pid_t m_pid = -1;
    std::filesystem::path m_stdout;
    std::filesystem::path m_stderr;
};

// A test of whole programs: a fresh folder for their homes and output, removed afterwards.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest();
    ~ProgramTest() override;

    std::filesystem::path root;
};

// Every folder and file under `folder`, files with their size and contents, for telling whether a run wrote anything.
std::vector<std::string> describeFiles(const std::filesystem::path& folder);

}  // namespace velt::testing
