#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedCloudHome.h"
#include "KilledReplaceHome.h"
#include "PageDriver.h"
#include "ProgramProcess.h"
#include "platform/foundation/Json.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The requests a replace between the device, Dropbox and Google Drive makes that write, and those that
// read. A fault on a write is set at every start, where the start settles what the last round left; one
// on a read only once the replace is under way, so that the person's way to the replace is not refused.
constexpr const char* kWrites[] = {"files/upload", "files/move_v2", "files/delete_v2", "files/create_folder_v2", "files/copy_v2"};
constexpr const char* kReads[] = {"files/list_folder", "files/get_metadata", "files/download", "alt=media"};

// How long the soak runs: VELT_SOAK_MINUTES, or a few rounds when it is not set.
std::chrono::minutes soakLength() {
    const char* minutes = std::getenv("VELT_SOAK_MINUTES");
    return std::chrono::minutes(minutes ? std::atoi(minutes) : 0);
}
constexpr int kRoundsWithoutMinutes = 3;

// Every name under `folder` that is one of the program's scratch names.
std::vector<std::string> scratchNamesIn(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".arriving-") != std::string::npos || name.find(".replacing-") != std::string::npos)
            found.push_back(it->path().lexically_relative(folder).generic_string());
    }
    return found;
}

// The same of the names in the emulated Google Drive's index.
std::vector<std::string> scratchNamesInDrive(const fs::path& emulator) {
    std::vector<std::string> found;
    const json index = json::parse(readText(emulator / "gdrive" / "index.json"), nullptr, false);
    if (!index.is_object()) return {"(the Google Drive index is unreadable)"};
    for (const auto& item : index.value("items", json::array())) {
        const std::string name = item.value("name", "");
        if (name.find(".arriving-") != std::string::npos || name.find(".replacing-") != std::string::npos) found.push_back(name);
    }
    return found;
}

// What another device saves under a name it took.
std::string theirs(int n) { return "another device's Shared " + std::to_string(n) + "\n"; }

class ServiceFaultSoak : public ProgramTest {
protected:
    std::mt19937 random{std::random_device{}()};
    int faultsSet = 0;

    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }

    // One rule on requests holding `path`: a refusal the service may give (with or without a wait
    // asked for), a connection dropped, or an answer cut short.
    json faultOn(const std::string& path) {
        const int count = pick(1, 3);
        faultsSet += count;
        switch (pick(0, 4)) {
            case 0: return {{"action", "fail"}, {"path", path}, {"count", count}, {"status", 503}, {"retryAfter", "1"}};
            case 1: return {{"action", "fail"}, {"path", path}, {"count", count}, {"status", 500}};
            case 2: return {{"action", "fail"}, {"path", path}, {"count", count}, {"status", 429}, {"retryAfter", "1"}};
            case 3: return {{"action", "drop"}, {"path", path}, {"count", count}};
            default: return {{"action", "cut"}, {"path", path}, {"count", count}, {"keepBytes", 3}};
        }
    }
    template <std::size_t N>
    void setFaults(const fs::path& home, const char* const (&paths)[N], int rules) {
        for (int i = 0; i < rules; ++i) ASSERT_TRUE(setEmulatedFault(home, faultOn(paths[pick(0, N - 1)]).dump()));
    }
};

// Replaces between the device, Dropbox and Google Drive, round after round on one home, with service
// faults set at every start and while each replace runs, each program killed outright at a random
// moment (or once its replace ended), and another device now and then taking the name of a folder a
// kill left aside. The first start without faults then settles every record: none is left, nothing
// stands under a scratch name, each destination holds a whole tree under "Shared", and the sources
// are as they were. Excluded from the usual runs by its label; `VELT_SOAK_MINUTES=20 ctest -L soak`
// runs it for twenty minutes.
TEST_F(ServiceFaultSoak, EveryRecordSettlesAtTheFirstStartWithoutFaults) {
    const std::vector<Direction> directions(std::begin(kDirections), std::end(kDirections));
    KilledReplaceHome home(root / "home", directions);
    const auto length = soakLength();
    const auto end = std::chrono::steady_clock::now() + length;
    int rounds = 0;
    int kills = 0;
    int ended = 0;
    int namesTaken = 0;
    while (length.count() > 0 ? std::chrono::steady_clock::now() < end : rounds < kRoundsWithoutMinutes) {
        const Direction& direction = directions[rounds++ % directions.size()];
        SCOPED_TRACE("round " + std::to_string(rounds) + ", " + direction.name);
        ProgramProcess program(home.home(), root, {"--clouds", "emulated"});
        const auto address = program.waitForPageAddress(kReplaceLimit);
        ASSERT_TRUE(address) << program.errors();
        ASSERT_NO_FATAL_FAILURE(setFaults(home.home(), kWrites, pick(2, 5)));
        // What the start says of the last round is answered before the person goes on.
        PageDriver page(*address);
        const auto settledBy = std::chrono::steady_clock::now() + kReplaceLimit;
        while (!home.journalEmpty() && std::chrono::steady_clock::now() < settledBy) std::this_thread::sleep_for(50ms);
        if (const auto told = page.waitFor([](const json& n) { return n.value("role", "") == "AlertView"; }, 2s))
            page.answerAlert(told->value("message", ""), "OK", 5s);
        ASSERT_NO_FATAL_FAILURE(startReplace(program, direction, NameAtTarget::MayBeFree));
        ASSERT_NO_FATAL_FAILURE(setFaults(home.home(), kReads, pick(1, 3)));
        ASSERT_NO_FATAL_FAILURE(setFaults(home.home(), kWrites, pick(1, 4)));
        if (pick(0, 3) == 0) {
            const auto by = std::chrono::steady_clock::now() + kReplaceLimit;
            while (!home.journalEmpty() && std::chrono::steady_clock::now() < by) std::this_thread::sleep_for(50ms);
            ++ended;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(0, 4000)));
        }
        program.signal(SIGKILL);
        ASSERT_TRUE(program.waitForExit(kReplaceLimit));
        ++kills;
        EXPECT_EQ(program.sanitizerReport(), "");
        // Another device takes the name of a folder the kill left aside.
        const fs::path target = home.target(direction);
        if (!fs::exists(target / "Shared") && !scratchNamesIn(target).empty() && pick(0, 1) == 0)
            writeText(target / "Shared" / "theirs.txt", theirs(++namesTaken));
    }

    ProgramProcess last(home.home(), root, {"--clouds", "emulated"});
    ASSERT_TRUE(last.waitForPageAddress(kReplaceLimit)) << last.errors();
    const auto settledBy = std::chrono::steady_clock::now() + 2 * kReplaceLimit;
    while (!home.journalEmpty() && std::chrono::steady_clock::now() < settledBy) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(home.journalEmpty()) << "records were left:\n" << home.describe();
    for (const fs::path& folder : {home.home() / "Documents", home.emulator() / "dropbox" / "files"}) {
        EXPECT_EQ(scratchNamesIn(folder), std::vector<std::string>{}) << folder;
    }
    EXPECT_EQ(scratchNamesInDrive(home.emulator()), std::vector<std::string>{});
    for (const Direction& direction : directions) {
        const Tree settled = treeAt(home.target(direction) / "Shared");
        // Another device's folder stands where no replace was asked over it since.
        const bool theirsStands = settled.size() == 1 && settled.begin()->first == "theirs.txt";
        EXPECT_TRUE(settled == newTree() || settled == oldTree() || theirsStands) << direction.name << ": " << settled.size() << " files";
        if (direction.source != Place::GoogleDrive) {
            EXPECT_EQ(treeAt(home.sourceFolder(direction)), newTree()) << direction.name << ": the source changed";
        }
    }
    last.signal(SIGTERM);
    EXPECT_TRUE(last.waitForExit(kReplaceLimit));
    std::printf("service fault soak: %lld minutes, %d rounds, %d kills (%d after the replace ended), %d faults set, "
                "%d names taken by another device\n",
                static_cast<long long>(length.count()), rounds, kills, ended, faultsSet, namesTaken);
    for (const Direction& direction : {directions[0], directions[1]}) {
        std::printf("  at the destination of %s:", direction.name);
        for (const auto& entry : fs::directory_iterator(home.target(direction))) std::printf(" \"%s\"", entry.path().filename().c_str());
        std::printf("\n");
    }
}

}  // namespace
}  // namespace velt::testing
