#include "web/BrowserLauncher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace velt::web {

using platform::foundation::Error;

namespace {

std::vector<std::string> browserCommand() {
    std::vector<std::string> words;
    if (const char* configured = std::getenv("BROWSER"); configured && *configured) {
        std::string first(configured);
        first = first.substr(0, first.find(':'));
        std::istringstream split(first);
        for (std::string word; split >> word;) words.push_back(word);
    }
    if (words.empty()) words.push_back("xdg-open");
    return words;
}

}  // namespace

platform::foundation::Status BrowserLauncher::open(const std::string& url) {
    std::vector<std::string> words = browserCommand();
    words.push_back(url);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int failed = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (failed != 0) return Error{"BrowserLauncher", failed, std::string("cannot start ") + argv[0] + ": " + std::strerror(failed)};
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
    return {};
}

}  // namespace velt::web
