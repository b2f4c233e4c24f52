#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace cloud_emulator {

// The changes a store made since it last wrote its index whole, one line each, appended to a file
// beside the index, so that a change costs the same however large the store is. A store reads its
// index, then replays the lines in order; a line is one whole change, so a process killed in the
// middle of an append leaves at most a cut last line, which is cut off when the log is next read, and
// the store holds the state before that change. Once the log is longer than the index it stands for, the
// store writes the index whole again and clears the log. Owns nothing but the file's name and the
// count of its lines; the store that owns the index owns this.
class IndexLog {
public:
    explicit IndexLog(std::filesystem::path file) : m_file(std::move(file)) {}

    // Hands each whole line of the log to `apply`, in order, and counts them; a cut last line is
    // removed from the file, so that the next append starts a line of its own. A missing log has none.
    void replay(const std::function<void(const std::string&)>& apply);
    // Each of `lines` holds no newline; together they go to the end of the file in one write.
    platform::foundation::Status append(const std::vector<std::string>& lines);
    // Whether reading the log back would cost more than reading an index of `indexItems` items.
    bool outgrows(std::size_t indexItems) const;
    // After the index was written whole: the lines it now holds are dropped.
    void clear();
    std::size_t lines() const { return m_lines; }

private:
    std::filesystem::path m_file;
    std::size_t m_lines = 0;
};

}  // namespace cloud_emulator
