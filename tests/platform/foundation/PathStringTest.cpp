/*
 * Runs tables of paths through PathString's joining and splitting functions. The paths are plain
 * text to them; the tests create no files.
 */
#include <gtest/gtest.h>

#include "platform/foundation/PathString.h"

namespace {

using platform::foundation::PathString;

TEST(PathStringTest, JoinsWithExactlyOneSlash) {
    // Slashes meeting at the seam shrink to one, so "a//" and "//b/c" give "a/b/c". An empty side
    // adds no slash, which keeps "" with "a" relative.
    const struct {
        const char* base;
        const char* component;
        const char* joined;
    } cases[] = {
        {"/Documents", "a.txt", "/Documents/a.txt"},
        {"/Documents/", "/a.txt", "/Documents/a.txt"},
        {"/", "a", "/a"},
        {"", "a", "a"},
        {"a", "", "a"},
        {"a//", "//b/c", "a/b/c"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathString::appendingPathComponent(c.base, c.component), c.joined);
}

TEST(PathStringTest, SplitsOffLastComponentAndExtension) {
    // A slash at the end is ignored, "/" is its own parent, and a bare name has an empty one.
    const struct {
        const char* path;
        const char* last;
        const char* parent;
        const char* extension;
        const char* withoutExtension;
    } cases[] = {
        {"/Documents/a/b.tar.gz", "b.tar.gz", "/Documents/a", "gz", "/Documents/a/b.tar"},
        {"/Documents/folder/", "folder", "/Documents", "", "/Documents/folder"},
        {"/a", "a", "/", "", "/a"},
        {"name", "name", "", "", "name"},
        {"dir.d/file", "file", "dir.d", "", "dir.d/file"},
        {".profile", ".profile", "", "profile", ""},
        {"/", "/", "/", "", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathString::lastPathComponent(c.path), c.last);
        EXPECT_EQ(PathString::deletingLastPathComponent(c.path), c.parent);
        // Only the part after the last dot counts, so b.tar.gz gives "gz", and the dot in
        // dir.d/file belongs to the folder. A leading dot counts as well: ".profile" is all
        // extension and leaves an empty string without it.
        EXPECT_EQ(PathString::pathExtension(c.path), c.extension);
        EXPECT_EQ(PathString::deletingPathExtension(c.path), c.withoutExtension);
    }
}

}  // namespace
