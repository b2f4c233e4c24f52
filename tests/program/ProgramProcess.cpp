#include "ProgramProcess.h"
#include "EmulatedCloudHome.h"
#include "support/OtherProgram.h"
#include "web/EmulatedClouds.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

namespace velt::testing {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Output is polled, not waited on: the process writes it to a file the test reads again.
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

ProgramProcess::ProgramProcess(const fs::path& home, const fs::path& logs, std::vector<std::string> extra,
                               std::vector<std::string> variables) {
    static int count = 0;
    const std::string stem = "run-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    m_stdout = logs / (stem + ".out");
    m_stderr = logs / (stem + ".err");
    std::vector<std::string> arguments{VELT_FILES_BINARY, "--home", home.string(), "--no-browser"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Made before the fork: the child only calls what is safe between a fork and an exec.
    std::string token = std::string(velt::web::EmulatedClouds::kControlTokenVariable) + "=" + kEmulatorControlToken;
    std::vector<char*> environment{token.data()};
    // A library the test preloads comes before the one every test runs with (the check of destroying
    // calls), which then sees the calls the test's library passes on.
    const std::string_view preload = "LD_PRELOAD=";
    const char* preloaded = ::getenv("LD_PRELOAD");
    for (auto& variable : variables)
        if (variable.starts_with(preload) && preloaded && *preloaded) variable += std::string(":") + preloaded;
    for (auto& variable : variables) environment.push_back(variable.data());
    // One entry per name: the loader reads the last of several, the program the first.
    const auto given = [&variables](std::string_view inherited) {
        const std::string_view name = inherited.substr(0, inherited.find('=') + 1);
        return std::any_of(variables.begin(), variables.end(), [name](const std::string& variable) { return variable.starts_with(name); });
    };
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!given(*variable)) environment.push_back(*variable);
    environment.push_back(nullptr);
    // The program holds the stop signals from its first line on; before that (the child not yet
    // scheduled, loading, a sanitizer's start) a stop would meet the system's default action, which
    // says nothing about the program. So the child is made with them held, and a stop sent at once
    // waits for the program to take it.
    sigset_t stops;
    sigset_t previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
    m_pid = ::fork();
    if (m_pid == 0) {
        const int out = ::open(m_stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(argv[0], argv.data(), environment.data());
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ProgramProcess::~ProgramProcess() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

std::optional<std::string> ProgramProcess::waitForPageAddress(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::istringstream lines(output());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("http://127.0.0.1:", 0) == 0) return line;
        }
        if (m_pid <= 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            continue;  // read once more what it printed before it ended
        }
        std::this_thread::sleep_for(kPoll);
    }
}

void ProgramProcess::signal(int number) {
    if (m_pid > 0) ::kill(m_pid, number);
}

bool ProgramProcess::freeze() {
    if (m_pid <= 0 || ::kill(m_pid, SIGSTOP) != 0) return false;
    int status = 0;
    // Reported once every thread has stopped, so nothing it was in the middle of goes on after this.
    while (::waitpid(m_pid, &status, WUNTRACED) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFSTOPPED(status);
}

std::optional<int> ProgramProcess::waitForExit(std::chrono::milliseconds limit) {
    if (m_pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
}

std::string ProgramProcess::output() const { return readAll(m_stdout); }
std::string ProgramProcess::errors() const { return readAll(m_stderr); }

std::string ProgramProcess::sanitizerReport() const {
    const std::string text = errors();
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        if (const auto at = text.find(marker); at != std::string::npos) return text.substr(at > 200 ? at - 200 : 0, 4000);
    }
    return {};
}

ProgramTest::ProgramTest() {
    std::string pattern = (fs::temp_directory_path() / "velt-program-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary folder";
    root = pattern;
}

ProgramTest::~ProgramTest() {
    const OtherProgram cleanUp;
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::vector<std::string> describeFiles(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_directory()) {
            files.push_back(entry.path().lexically_relative(folder).string() + "/");
            continue;
        }
        // A running program replaces its files through temporary ones, which may go between the
        // listing and this look: such a file is not part of what the folder holds.
        std::error_code gone;
        const auto size = fs::file_size(entry.path(), gone);
        if (gone) continue;
        files.push_back(entry.path().lexically_relative(folder).string() + " " + std::to_string(size) + " " +
                        std::to_string(std::hash<std::string>{}(readAll(entry.path()))));
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace velt::testing
