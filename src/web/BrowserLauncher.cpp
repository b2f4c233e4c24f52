/*
 * Starts the browser command as a separate process, without a shell, and reports failure through
 * the callback. A command that cannot start is reported before open returns; one that started is
 * handed to a detached thread, which waits for its exit status.
 */
#include "web/BrowserLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace velt::web {

namespace {

std::vector<std::string> browserCommand() {
    std::vector<std::string> words;
    if (const char* configured = std::getenv("BROWSER"); configured && *configured) {
        std::string first(configured);
        // Only the part before the first colon is used: "a -n:b" yields the words a and -n. A
        // value that starts with a colon yields no words, and so falls back to xdg-open.
        first = first.substr(0, first.find(':'));
        std::istringstream split(first);
        for (std::string word; split >> word;) words.push_back(word);
    }
    if (words.empty()) words.push_back("xdg-open");
    return words;
}

}  // namespace

void BrowserLauncher::open(const std::string& url, std::function<void(const std::string& reason)> failed) {
    std::vector<std::string> words = browserCommand();
    words.push_back(url);
    // argv points into the strings of words, so the address has to be added before this; growing
    // words later could leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawnFailure = ::posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawnFailure != 0) {
        if (failed) failed(std::string("cannot start ") + argv[0] + ": " + std::strerror(spawnFailure));
        return;
    }
    std::thread([child, command = words.front(), failed = std::move(failed)] {
        int status = 0;
        // Waiting also reaps the child, which would otherwise stay a zombie while this program
        // runs.
        if (::waitpid(child, &status, 0) != child) return;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        if (failed) failed(command + " found no browser to open");
    }).detach();
}

}  // namespace velt::web
