#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// The program's log file: one line per entry, stamped with the UTC time. When the file reaches
// `rotateAt` bytes it becomes "<name>.1" (the older ones move up to "<name>.<keep>", and the oldest
// goes), and a fresh file is begun, so the log never grows without bound.
class LogFile {
public:
    static constexpr std::uintmax_t kRotateAt = 1024 * 1024;
    static constexpr int kKeep = 3;

    static Result<std::unique_ptr<LogFile>> open(std::filesystem::path file, std::uintmax_t rotateAt = kRotateAt,
                                                 int keep = kKeep);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void write(std::string_view line);
    const std::filesystem::path& path() const { return m_path; }

private:
    LogFile(std::filesystem::path file, std::uintmax_t rotateAt, int keep);
    Status reopen();
    void rotate();

    std::filesystem::path m_path;
    std::uintmax_t m_rotateAt;
    int m_keep;
    std::FILE* m_file = nullptr;
    std::uintmax_t m_size = 0;
};

}  // namespace platform::foundation
