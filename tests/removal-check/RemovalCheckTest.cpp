/*
 * Exercises a preloaded library that catches calls which would destroy something under a home's
 * Documents or PhotoLibrary. The fixture builds a temporary home, switches the library to
 * counting, and notes the counter, so a test judges only what it added itself. A table of
 * destroying calls must each raise the count by one and leave both files with their bytes, and
 * folders and photos are held to the same rule. The remaining tests cover what passes: calls that
 * lose nothing, the process's own files, and work done while a GateOpening or an OtherProgram
 * object is in scope.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "state/GateOpening.h"
#include "support/OtherProgram.h"

namespace {

namespace fs = std::filesystem;
using velt::testing::OtherProgram;

// The check's own switches: while expecting, a destroying call is counted and refused, not fatal.
struct CheckSwitches {
    // Looked up at run time, so the test links without the library. Both pointers are null when it
    // was not preloaded, which SetUp checks before calling through them.
    void (*expecting)(int) = reinterpret_cast<void (*)(int)>(::dlsym(RTLD_DEFAULT, "velt_removal_check_expecting"));
    int (*violations)() = reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, "velt_removal_check_violations"));
};

// A missing file reads as an empty string, so comparing with "kept" fails both when the bytes
// changed and when the file is gone.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A home with a person's Documents and photo library, made as another program would: a.txt ("kept"),
// b.txt ("other"), an empty folder, a folder holding a file, and a photo.
class RemovalCheckTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(check.expecting && check.violations) << "the removal check is not preloaded (LD_PRELOAD)";
        // mkdtemp writes the chosen name over the X's in place, so it needs a string of its own
        // that can be modified; root is taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "velt-removal-check-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The items have to count as someone else's. The check lets this process remove files it
        // made itself, so items made as its own could be destroyed without being counted.
        const OtherProgram setUp;
        fs::create_directories(documents() / "Empty");
        fs::create_directories(documents() / "Full");
        fs::create_directories(root / "PhotoLibrary" / "Album");
        std::ofstream(a()) << "kept";
        std::ofstream(b()) << "other";
        std::ofstream(documents() / "Full" / "c.txt") << "inside";
        std::ofstream(photo()) << "photo";
        std::ofstream(root / "outside.txt") << "not the person's";
        check.expecting(1);
        // The counter is not set back between tests, so each test measures from here.
        before = check.violations();
    }

    // GoogleTest runs TearDown even after SetUp failed an assertion, so the switch can still be
    // null here.
    void TearDown() override {
        if (!check.expecting) return;
        check.expecting(0);
        // Clearing the home deletes Documents and the photo, which would itself be a destroying
        // call if it were done as this program.
        const OtherProgram cleanUp;
        fs::remove_all(root);
    }

    int seen() const { return check.violations() - before; }
    fs::path documents() const { return root / "Documents"; }
    fs::path a() const { return documents() / "a.txt"; }
    fs::path b() const { return documents() / "b.txt"; }
    fs::path photo() const { return root / "PhotoLibrary" / "Album" / "p.jpg"; }

    CheckSwitches check;
    fs::path root;
    int before = 0;
};

// A row of the table. The action gets the fixture through a base reference, which is why the
// fixture's members are public.
struct Destroying {
    const char* call;
    std::function<void(RemovalCheckTest&)> act;
};

// Each call destroys a.txt (or what the row names), outside the gate: seen once and refused, the item kept.
TEST_F(RemovalCheckTest, EachDestroyingCallOnAPersonsItemIsSeenAndRefused) {
    // With true this gives RENAME_NOREPLACE, with false 0, and a renameat2 with 0 replaces the
    // target like a plain rename.
    const auto noReplace = [](bool keepsTakenNames) { return keepsTakenNames ? RENAME_NOREPLACE : 0u; };
    // The table mixes C++ library calls with the system calls beneath them, so a wrapper that
    // slips past the check shows up by its own name. Opening for writing counts even without
    // O_TRUNC.
    const std::vector<Destroying> calls = {
        {"std::remove", [](auto& t) { std::remove(t.a().c_str()); }},
        {"std::rename over", [](auto& t) { std::rename(t.b().c_str(), t.a().c_str()); }},
        {"rename over", [](auto& t) { ::rename(t.b().c_str(), t.a().c_str()); }},
        {"unlink", [](auto& t) { ::unlink(t.a().c_str()); }},
        {"std::ofstream trunc", [](auto& t) { std::ofstream(t.a(), std::ios::out | std::ios::trunc) << "x"; }},
        {"std::ofstream", [](auto& t) { std::ofstream(t.a()) << "x"; }},
        {"copy_file overwrite_existing",
         [](auto& t) {
             // The error_code overload reports the refusal instead of throwing, which would end
             // the loop at this row.
             std::error_code ec;
             fs::copy_file(t.b(), t.a(), fs::copy_options::overwrite_existing, ec);
         }},
        {"resize_file", [](auto& t) {
             // Let through, this would cut "kept" down to "k".
             std::error_code ec;
             fs::resize_file(t.a(), 1, ec);
         }},
        {"open O_TRUNC", [](auto& t) { ::close(::open(t.a().c_str(), O_WRONLY | O_TRUNC)); }},
        {"open for writing", [](auto& t) { ::close(::open(t.a().c_str(), O_RDWR)); }},
        {"openat O_TRUNC", [](auto& t) { ::close(::openat(AT_FDCWD, t.a().c_str(), O_WRONLY | O_TRUNC)); }},
        {"creat", [](auto& t) { ::close(::creat(t.a().c_str(), 0644)); }},
        {"fopen w", [](auto& t) {
             // A refused fopen gives null, which must not reach fclose.
             if (FILE* file = std::fopen(t.a().c_str(), "w")) std::fclose(file);
         }},
        {"renameat2 with RENAME_NOREPLACE left out",
         [noReplace](auto& t) { ::renameat2(AT_FDCWD, t.b().c_str(), AT_FDCWD, t.a().c_str(), noReplace(false)); }},
        {"renameat2 RENAME_EXCHANGE",
         [](auto& t) { ::renameat2(AT_FDCWD, t.b().c_str(), AT_FDCWD, t.a().c_str(), RENAME_EXCHANGE); }},
        {"renameat over",
         [](auto& t) {
             // The names are relative to this descriptor, so the check has to work out the full
             // path from the folder.
             const int folder = ::open(t.documents().c_str(), O_RDONLY | O_DIRECTORY);
             ::renameat(folder, "b.txt", folder, "a.txt");
             ::close(folder);
         }},
        {"unlinkat",
         [](auto& t) {
             const int folder = ::open(t.documents().c_str(), O_RDONLY | O_DIRECTORY);
             ::unlinkat(folder, "a.txt", 0);
             ::close(folder);
         }},
        {"truncate", [](auto& t) { ::truncate(t.a().c_str(), 0); }},
        {"ftruncate",
         [](auto& t) {
             int file = -1;
             {
                 // Opening for writing is counted by itself. Done as another program it is not,
                 // which leaves ftruncate as the one call this row counts.
                 const OtherProgram opening;
                 file = ::open(t.a().c_str(), O_WRONLY);
             }
             ::ftruncate(file, 0);
             ::close(file);
         }},
        {"fs::remove", [](auto& t) {
             std::error_code ec;
             fs::remove(t.a(), ec);
         }},
        {"fs::rename over", [](auto& t) {
             std::error_code ec;
             fs::rename(t.b(), t.a(), ec);
         }},
    };
    // The rows share one home and nothing is restored between them; that works only because every
    // refused call leaves both files as they were.
    for (const auto& [call, act] : calls) {
        SCOPED_TRACE(call);
        const int was = seen();
        act(*this);
        // Exactly one, so a library function and the system call it makes may not both be counted.
        EXPECT_EQ(seen() - was, 1);
        EXPECT_EQ(contentsOf(a()), "kept");
        // b.txt is the source of the renames: a move would empty its name, and an exchange would
        // leave "kept" in it.
        EXPECT_EQ(contentsOf(b()), "other");
    }
}

TEST_F(RemovalCheckTest, FoldersAndThePhotoLibraryAreWatchedToo) {
    ::rmdir((documents() / "Empty").c_str());
    EXPECT_EQ(seen(), 1);
    EXPECT_TRUE(fs::exists(documents() / "Empty"));
    std::error_code ec;
    // The folder and c.txt are both at stake, yet the count rises by one only, from 1 to 2.
    fs::remove_all(documents() / "Full", ec);
    EXPECT_EQ(seen(), 2);
    EXPECT_EQ(contentsOf(documents() / "Full" / "c.txt"), "inside");
    ::unlink(photo().c_str());
    EXPECT_EQ(seen(), 3);
    EXPECT_EQ(contentsOf(photo()), "photo");
}

// What destroys nothing of the person's, or is the gate's or another program's doing, goes through.
TEST_F(RemovalCheckTest, WhatDestroysNothingOfThePersonsGoesThrough) {
    // A move to a free name; a rename that refuses the taken one.
    EXPECT_EQ(::rename(b().c_str(), (documents() / "moved.txt").c_str()), 0);
    // a.txt exists, so the flag makes the call fail without touching either file, and a failure
    // that loses nothing is not counted.
    EXPECT_NE(::renameat2(AT_FDCWD, (documents() / "moved.txt").c_str(), AT_FDCWD, a().c_str(), RENAME_NOREPLACE), 0);
    // A new file written; one appended to; one grown.
    std::ofstream(documents() / "new.txt") << "new";
    std::ofstream(a(), std::ios::app) << " and more";
    // The append left 13 bytes ("kept" and " and more"), so 100 makes the file longer and no byte
    // is lost; cutting it to 0 is counted in the table above.
    EXPECT_EQ(::truncate(a().c_str(), 100), 0);
    // What the program made itself, by calls that say so.
    const fs::path own = documents() / "own.txt";
    ::close(::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    std::string scratch = (documents() / ".scratch-XXXXXX").string();
    ::close(::mkstemp(scratch.data()));
    // This replaces own.txt, but both files were made by this process, so neither the rename nor
    // the unlink after it is counted.
    EXPECT_EQ(::rename(scratch.c_str(), own.c_str()), 0);
    EXPECT_EQ(::unlink(own.c_str()), 0);
    fs::create_directory(documents() / "Made");
    EXPECT_EQ(::rmdir((documents() / "Made").c_str()), 0);
    // A name of a file that keeps another.
    fs::create_hard_link(documents() / "moved.txt", documents() / "link.txt");
    EXPECT_EQ(::unlink((documents() / "link.txt").c_str()), 0);
    // Outside Documents and the photo library.
    EXPECT_EQ(::unlink((root / "outside.txt").c_str()), 0);
    // What the gate opened, on this thread.
    {
        // moved.txt is the former b.txt, and with link.txt gone this is its last name, so removing
        // it loses the file and needs the opening.
        const GateOpening opening(documents() / "moved.txt");
        EXPECT_EQ(::unlink((documents() / "moved.txt").c_str()), 0);
    }
    // Another program's doing.
    {
        const OtherProgram saving;
        std::ofstream(b()) << "saved over";
        EXPECT_EQ(::unlink((documents() / "new.txt").c_str()), 0);
    }
    // Checked once at the end, so a single counted call anywhere above fails the test.
    EXPECT_EQ(seen(), 0);
}

// The gate's opening is for its own path and its own thread alone.
TEST_F(RemovalCheckTest, TheGatesOpeningLetsThroughOnlyItsPath) {
    // The opening names b.txt and stays in scope throughout, yet removing a.txt is still counted
    // and refused.
    const GateOpening opening(b());
    ::unlink(a().c_str());
    EXPECT_EQ(seen(), 1);
    EXPECT_EQ(contentsOf(a()), "kept");
}

}  // namespace
