#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/foundation/DeviceFaults.h"
#include "state/DeviceListingTime.h"
#include "state/KeptOldName.h"
#include "state/RemovalGate.h"
#include "support/OtherProgram.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::DeviceCall;
using platform::foundation::DeviceFaults;
using Why = RemovalOutcome::Why;

// What another program does to the file between the gate's look and its step.
enum class Save { None, InPlace, OverByRename, IntoTheFreedName };
const char* saveName(Save save) {
    switch (save) {
        case Save::None: return "nothing saved";
        case Save::InPlace: return "saved in place just before the step";
        case Save::OverByRename: return "saved over by rename just before the step";
        case Save::IntoTheFreedName: return "saved under the name once it was set aside";
    }
    return "";
}

// A replace on the device, at the root and a level below, of a file the person listed or the program
// wrote, on a file system that swaps two names in one step and on one that can't: whatever another
// program saves under the name meanwhile stays, under its name or a kept one the outcome names.
class RemovalGateReplaceRaceTest : public ::testing::Test {
protected:
    ~RemovalGateReplaceRaceTest() override { DeviceFaults::install({}); }

    fs::path docs() { return env.home().documents(); }
    void write(const fs::path& path, const std::string& text) {
        const velt::testing::OtherProgram saving;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The save, made at the first rename the gate asks for (or, for IntoTheFreedName, at the first one
    // asking for the name once the file standing there has left it). `swaps` false: the file system
    // refuses to swap names, as some FUSE and network file systems do.
    void saveAtTheStep(const fs::path& target, Save save, bool swaps) {
        DeviceFaults::install([this, target, save, swaps, calls = 0](DeviceCall call, const fs::path& path) mutable {
            if (call != DeviceCall::Rename) return 0;
            const int number = ++calls;
            const bool now = save == Save::IntoTheFreedName ? path == target && !fs::exists(target) : number == 1;
            if (now && !saved && save != Save::None) {
                const velt::testing::OtherProgram saving;
                saved = true;
                if (save == Save::InPlace || save == Save::IntoTheFreedName) write(target, kTheirs);
                if (save == Save::OverByRename) {
                    write(target.parent_path() / "their-save.tmp", kTheirs);
                    fs::rename(target.parent_path() / "their-save.tmp", target);
                }
            }
            return !swaps && number == 1 ? EINVAL : 0;
        });
    }

    static constexpr const char* kListed = "as listed";
    static constexpr const char* kTheirs = "another program's save, longer than what was listed";
    velt::testing::TestEnvironment env;
    bool saved = false;
};

TEST_F(RemovalGateReplaceRaceTest, ASaveJustBeforeTheStepStaysAndIsNamed) {
    int serial = 0;
    for (const char* level : {"", "Level"}) {
        for (const bool written : {false, true}) {
            for (const bool swaps : {true, false}) {
                for (const Save save : {Save::None, Save::InPlace, Save::OverByRename, Save::IntoTheFreedName}) {
                    if (swaps && save == Save::IntoTheFreedName) continue;  // the name is never free there
                    const std::string name = "Report" + std::to_string(++serial) + ".txt";
                    const std::string trace = std::string(*level ? "a level" : "the root") + ", " +
                                              (written ? "written by the program" : "listed") + ", " +
                                              (swaps ? "names swapped" : "no swap") + ", " + saveName(save) + ": " + name;
                    SCOPED_TRACE(trace);
                    const fs::path target = docs() / level / name;
                    const fs::path own = docs() / "TempFilesFolder" / ("new-" + name);
                    const FileAddress address{Storage::Device, level, name};
                    std::optional<WrittenRecord::Writing> writing;
                    if (written) writing.emplace(address);
                    write(target, kListed);
                    if (writing) ASSERT_TRUE(writing->wroteOnDevice("").ok());
                    ListedItem item(address, false, deviceListingTime());
                    item.device = platform::foundation::DeviceItemState::of(target);
                    write(own, "the new version");
                    saved = false;
                    saveAtTheStep(target, save, swaps);

                    const RemovalOutcome outcome =
                        writing ? RemovalGate::replace(own, writing->record()) : RemovalGate::replace(own, item);
                    DeviceFaults::install({});
                    EXPECT_EQ(saved, save != Save::None) << "the save was never made";
                    if (save == Save::None) {
                        EXPECT_TRUE(outcome.removedAll()) << outcome.leftNames();
                        EXPECT_EQ(read(target), "the new version");
                        EXPECT_FALSE(fs::exists(own));
                        EXPECT_FALSE(fs::exists(target.parent_path() / keptOldName(name, false))) << "the old one lingers";
                        continue;
                    }
                    EXPECT_EQ(read(target), kTheirs) << "their save was lost";
                    EXPECT_TRUE(outcome.leftAny(Why::Changed));
                    EXPECT_NE(outcome.leftNames().find(name), std::string::npos) << outcome.leftNames();
                    EXPECT_FALSE(outcome.failure) << outcome.failure->message;
                    // The new version was not placed: it stays the caller's, under its own name.
                    EXPECT_EQ(read(own), "the new version");
                    if (save == Save::IntoTheFreedName) {
                        // The file meant lost its name to their save; it keeps its kept name, said so.
                        const std::string kept = keptOldName(name, false);
                        EXPECT_EQ(read(target.parent_path() / kept), kListed);
                        EXPECT_NE(outcome.leftNames().find(kept), std::string::npos) << outcome.leftNames();
                    }
                }
            }
        }
    }
}

}  // namespace
