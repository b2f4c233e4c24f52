#pragma once

#include <filesystem>

namespace platform::foundation {

// The mark a write in progress puts on the hidden scratch file it creates beside its target, so that a
// start can tell the program's own unfinished writes from a person's file that merely has such a name
// (made by another program, or brought in by a sync). The mark holds the scratch file's own name: once
// the file is renamed or linked to its final name the two differ, so a finished file never counts as
// unfinished, even where its mark could not be taken off. Holds no state; the files own their marks.
class ScratchMark {
public:
    // Marks the file open as `fd`, just created as `scratch`, before anything is written to it. Where the
    // file system refuses extended attributes the file stays unmarked and the write goes on: a start
    // then leaves that file alone, which risks only a leftover, never a person's file.
    static void set(int fd, const std::filesystem::path& scratch);
    // Takes the mark off a finished file, by its descriptor or by its final path (never through a link).
    static void clear(int fd);
    static void clear(const std::filesystem::path& finished);
    // Whether `file` is a scratch file left by one of the program's writes: it carries the mark, and the
    // mark names the file's present name.
    static bool isOnUnfinishedWrite(const std::filesystem::path& file);
};

}  // namespace platform::foundation
