/*
 * Fills a Documents folder with plain entries, working links, a broken link and link loops, then
 * has linkDestination classify each by name with Documents as the root. A folder beside Documents
 * gives the outward links a real target.
 */
#include "platform/foundation/LinkDestination.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::foundation::LinkDestination;
using platform::foundation::linkDestination;

// Each kind of link a person may leave in Documents, and what it is taken for.
TEST(LinkDestinationTest, EachLinkIsToldByWhereItLeads) {
    velt::testing::TestEnvironment env;
    const fs::path home = env.home().root();
    const fs::path documents = env.home().documents();
    fs::create_directories(documents / "In");
    fs::create_directories(home / "Elsewhere");
    std::ofstream(documents / "file.txt") << "mine";
    fs::create_symlink("In", documents / "to-in");
    fs::create_symlink("../Elsewhere", documents / "to-elsewhere");
    fs::create_symlink("missing", documents / "broken");
    fs::create_symlink("loop", documents / "loop");
    // A link can be made before its target exists, so "a" may name "b" first; the pair then forms
    // a loop of two.
    fs::create_symlink("b", documents / "a");
    fs::create_symlink("a", documents / "b");
    // Read from Documents: to-in leads to In, the first ".." back to Documents, the second to the
    // home, and Elsewhere lies there, outside the root.
    fs::create_symlink("to-in/../../Elsewhere", documents / "through-a-link");

    // An absent name counts as NotALink, like a file or folder, while a link whose target is
    // missing is Nowhere.
    const struct {
        const char* name;
        LinkDestination expected;
    } cases[] = {
        {"In", LinkDestination::NotALink},       {"file.txt", LinkDestination::NotALink},
        {"absent", LinkDestination::NotALink},   {"to-in", LinkDestination::Inside},
        {"to-elsewhere", LinkDestination::Outside}, {"broken", LinkDestination::Nowhere},
        {"loop", LinkDestination::ToItself},     {"a", LinkDestination::ToItself},
        {"through-a-link", LinkDestination::Outside},
    };
    for (const auto& each : cases) EXPECT_EQ(linkDestination(documents, documents / each.name), each.expected) << each.name;
}
