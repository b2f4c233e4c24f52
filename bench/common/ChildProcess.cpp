/*
 * Runs commands through a forked helper and measures each one. run writes a command into one pipe;
 * the helper's serve loop reads it, runHere forks the child and waits for it, and the measure
 * comes back through the other pipe. Requests and answers carry no tag, so calls must come one at
 * a time. Closing the command pipe is what ends the helper.
 */
#include "ChildProcess.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace velt::bench {

namespace {

// A pipe may take fewer bytes than asked, so the rest goes in further rounds; after false the
// message may be cut short.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written <= 0) return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// End of input counts as failure too, which is how serve notices that the benchmark has closed its
// end.
bool readAll(int fd, void* data, std::size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

ChildMeasure runHere(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);

    ChildMeasure measure;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0) return measure;
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child) return measure;
    measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in KiB, so 65536 becomes 64 MiB.
    measure.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    measure.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A child ended by a signal gives -1, while a program that could not be started gives the 127
    // from above.
    measure.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measure;
}

// The helper's loop: a command is a word count then each word as length and bytes; the answer is
// the ChildMeasure. Ends when the benchmark closes its end.
[[noreturn]] void serve(int in, int out) {
    for (;;) {
        std::uint32_t count = 0;
        // Input that ends between commands is the normal stop; inside a command it is an error and
        // exits with 1.
        if (!readAll(in, &count, sizeof count)) ::_exit(0);
        std::vector<std::string> command(count);
        for (std::string& word : command) {
            std::uint32_t length = 0;
            if (!readAll(in, &length, sizeof length)) ::_exit(1);
            word.resize(length);
            if (!readAll(in, word.data(), length)) ::_exit(1);
        }
        const ChildMeasure measure = runHere(command);
        if (!writeAll(out, &measure, sizeof measure)) ::_exit(1);
    }
}

}  // namespace

ChildLauncher::ChildLauncher() {
    int commands[2];
    int answers[2];
    if (::pipe(commands) != 0) return;
    if (::pipe(answers) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        return;
    }
    m_helper = ::fork();
    if (m_helper == 0) {
        ::close(commands[1]);
        ::close(answers[0]);
        // The helper has just closed its own copy of the write end, without which it would never
        // see its input end. serve does not return.
        serve(commands[0], answers[1]);
    }
    ::close(commands[0]);
    ::close(answers[1]);
    m_toHelper = commands[1];
    m_fromHelper = answers[0];
}

ChildLauncher::~ChildLauncher() {
    // Closed before the wait below, because the helper leaves its loop only when its input ends.
    if (m_toHelper >= 0) ::close(m_toHelper);
    if (m_fromHelper >= 0) ::close(m_fromHelper);
    if (m_helper > 0) ::waitpid(m_helper, nullptr, 0);
}

ChildMeasure ChildLauncher::run(const std::vector<std::string>& command) {
    if (m_helper <= 0) return {};
    const auto count = static_cast<std::uint32_t>(command.size());
    bool sent = writeAll(m_toHelper, &count, sizeof count);
    for (const std::string& word : command) {
        const auto length = static_cast<std::uint32_t>(word.size());
        sent = sent && writeAll(m_toHelper, &length, sizeof length) && writeAll(m_toHelper, word.data(), length);
    }
    ChildMeasure measure;
    if (!sent || !readAll(m_fromHelper, &measure, sizeof measure)) return {};
    return measure;
}

}  // namespace velt::bench
