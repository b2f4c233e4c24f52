/*
 * Measures one child process from just before fork until wait4 has reaped it. wait4 is used
 * because it returns that child's own resource usage together with its exit status.
 */
#include "ChildRun.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace velt::bench {

ChildMeasure runChild(const std::vector<std::string>& command, const std::filesystem::path& folder)
{
    // The pointers borrow from command's strings; execvp takes non-const char* but does not modify
    // them.
    std::vector<char*> argv;
    for (const std::string& part : command) {
        argv.push_back(const_cast<char*>(part.c_str()));
    }
    argv.push_back(nullptr);

    ChildMeasure measure;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    // _exit leaves stdio buffers copied from the parent unflushed. The chdir comes first, so a
    // relative program path containing a slash resolves inside folder.
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0) {
        return measure;
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto toSeconds = [](const struct timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    measure.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    // Linux reports ru_maxrss in KiB, so 2048 becomes 2 MiB.
    measure.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    measure.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measure;
}

}  // namespace velt::bench
