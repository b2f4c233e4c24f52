#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "cloud-emulator/CloudEmulator.h"
#include "actions/MovedSourceTexts.h"
#include "state/ReplaceJournal.h"
#include "support/FailingDeviceCalls.h"

namespace velt::testing {
namespace {

using platform::foundation::DeviceCall;

// Why the old folder was kept beside the new one.
enum class KeptFor { SavedIntoAfterTheListing, NameTakenAsTheNewOneCameIn };

struct KeptRow {
    Storage source;
    bool move;
    KeptFor keptFor;
    int refusedWith;
    const char* cause;
};

// A service that refuses, as a folder shared read-only refuses, every rename that would give an item a
// name ending in " (old)", and serves everything else as the service behind it.
class RefusingOldNames : public cloud_emulator::EmulatorService {
public:
    RefusingOldNames(std::shared_ptr<cloud_emulator::EmulatorService> service, std::string renames, int status, std::string body)
        : m_service(std::move(service)), m_renames(std::move(renames)), m_status(status), m_body(std::move(body)) {}
    cloud_emulator::EmulatorResponse handle(const cloud_emulator::EmulatorRequest& request) override {
        const bool giveOldName =
            request.path.find(m_renames) != std::string::npos && request.body.find(" (old)\"") != std::string::npos;
        if (giveOldName) ++refused;
        return giveOldName ? cloud_emulator::EmulatorResponse::json(m_status, m_body) : m_service->handle(request);
    }
    bool servesConcurrently() const override { return m_service->servesConcurrently(); }
    int refused = 0;

private:
    std::shared_ptr<cloud_emulator::EmulatorService> m_service;
    std::string m_renames;
    int m_status;
    std::string m_body;
};

class KeptOldUnnamedInARunTest : public FolderCopyScreenFixture {
protected:
    const std::vector<Node> oldTree{{"old.txt", "the old tree"}, {"sub/old2.txt", "the old subfolder"}};
    const std::vector<Node> freshTree{{"new.txt", "the new tree"}, {"inner/new.bin", sampleBytes(3000)}};
};

// A device folder replace whose old folder must be kept (another device saved into it after the
// listing; another item took its name once the old one was aside, just before the moved one came in),
// and whose rename to a name of its own ("one (old)") the file system refuses: the run's
// message says it was kept, why it has no name of its own in the person's words, and that the next
// start names it; the old folder stays under its scratch name with what it holds, and with its
// record; the next start gives it "one (old)" and says so.
TEST_F(KeptOldUnnamedInARunTest, AnOldDeviceFolderThatCannotTakeItsOwnNameIsToldWhyAndNamedAtTheNextStart) {
    const KeptRow rows[] = {
        {Storage::Dropbox, false, KeptFor::SavedIntoAfterTheListing, EACCES, "permission was refused"},
        {Storage::Device, false, KeptFor::SavedIntoAfterTheListing, ENAMETOOLONG, "the name is too long for the device"},
        {Storage::Device, true, KeptFor::SavedIntoAfterTheListing, EROFS, "the device's storage can only be read, not written"},
        {Storage::Dropbox, true, KeptFor::SavedIntoAfterTheListing, ENOSPC, "the device is full"},
        {Storage::Device, true, KeptFor::NameTakenAsTheNewOneCameIn, EXDEV,
         "the item would have to move to another disk of the device"},
    };
    int n = 0;
    for (const KeptRow& row : rows) {
        const std::string tag = std::to_string(++n);
        const bool savedInto = row.keptFor == KeptFor::SavedIntoAfterTheListing;
        SCOPED_TRACE(std::string(storageTitle(row.source)) + (row.move ? " move, " : " copy, ") +
                     (savedInto ? "saved into the old folder" : "its name taken as the new one came in") +
                     ", refused: " + row.cause);
        // A fatal failure ends its own case only.
        [&] {
            const Place from = makeFolderIn(root(row.source), "src" + tag);
            const Place to = makeFolderIn(root(Storage::Device), "dst" + tag);
            putTreeIn(to, "one", oldTree);
            TransferHandOver handOver;
            handOver.source = row.source;
            handOver.sourceFolder = from.ref;
            handOver.isForMoveOperation = row.move;
            handOver.items.push_back(putTreeIn(from, "one", freshTree));
            env.advanceBy(1);
            open(handOver);
            browseTo(Storage::Device, {"dst" + tag});
            env.advanceBy(1);
            if (savedInto) putFileIn(*folderAt(to, "one"), "theirs.txt", "saved by another device");

            {
                const auto nameInTo = documents() / to.ref / "one";
                bool taken = false;
                // Asked before each rename: another device puts its file at the name right before the moved
                // folder is renamed there.
                FailingDeviceCalls refused(DeviceCall::Rename, row.refusedWith, [&](const std::filesystem::path& path) {
                    if (!savedInto && !taken && path == nameInTo) {
                        writeFile(path, "came in at the name");
                        taken = true;
                    }
                    return path.filename() == "one (old)";
                });
                ASSERT_TRUE(ui().tapButton(row.move ? "Move Here" : "Copy Here"));
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                env.advanceBy(300);
                env.runUntilIdle();
                ASSERT_EQ(taken, !savedInto);
            }
            const std::string told = dismissAlerts();

            const std::string why = "(the folder \"dst" + tag + "\" can't be written: " + row.cause +
                                    "); Velt Files names it when it next starts.";
            const std::string kept = savedInto ? "\"one\" on " + placeName(Storage::Device) +
                                                     " was replaced; of the old one, only what was saved in it after it was "
                                                     "listed was kept, but could not be given a name of its own " + why
                                               : "\"one\" on " + placeName(Storage::Device) +
                                                     " was changed or taken by another item meanwhile, so the old one was kept "
                                                     "beside it, but could not be given a name of its own " + why;
            EXPECT_NE(told.find(kept), std::string::npos) << told;
            const auto pending = ReplaceJournal::pending();
            ASSERT_EQ(pending.size(), 1u) << "the record of the old folder under its scratch name went";
            const std::string aside = pending.front().asideName();
            EXPECT_EQ(namesIn(to), (std::vector<std::string>{"one", aside}));
            EXPECT_EQ(fileAt(to, aside + "/old.txt"), savedInto ? std::nullopt : std::optional<std::string>("the old tree"));
            if (savedInto) { EXPECT_EQ(fileAt(to, aside + "/theirs.txt"), "saved by another device"); }
            EXPECT_FALSE(screen->isRunning());

            const std::vector<std::string> atStart = settleAtNextStart();

            ASSERT_EQ(atStart.size(), 1u);
            EXPECT_NE(atStart[0].find(" as \"one (old)\"."), std::string::npos) << atStart[0];
            EXPECT_EQ(namesIn(to), (std::vector<std::string>{"one", "one (old)"}));
            if (savedInto) {
                EXPECT_EQ(fileAt(to, "one/new.txt"), "the new tree");
                EXPECT_EQ(fileAt(to, "one (old)/theirs.txt"), "saved by another device");
            } else {
                EXPECT_EQ(fileAt(to, "one"), "came in at the name");
                EXPECT_EQ(fileAt(to, "one (old)/sub/old2.txt"), "the old subfolder");
            }
            EXPECT_TRUE(ReplaceJournal::pending().empty());
            dismissAlerts();
        }();
    }
}

// The same on Dropbox and Google Drive: a folder replace from the device whose old folder holds what
// another device saved in it after the listing, and whose rename to "one (old)" the service refuses.
// The run says it was kept and why it has no name of its own, in the service's words and without its
// scratch name; it stays there with what it holds and its record, and the next start names it.
TEST_F(KeptOldUnnamedInARunTest, AnOldCloudFolderThatCannotTakeItsOwnNameIsToldWhyAndNamedAtTheNextStart) {
    struct CloudRow {
        Storage destination;
        const char* prefix;
        const char* renames;
        int status;
        const char* body;
        const char* cause;
    };
    const CloudRow rows[] = {
        {Storage::Dropbox, "/dropbox", "/files/move_v2", 409,
         R"({"error_summary": "to/no_write_permission/..", "error": {".tag": "to", "to": {".tag": "no_write_permission"}}})",
         "Dropbox does not let this account change that folder"},
        {Storage::GoogleDrive, "/gdrive", "/drive/v3/files/", 403,
         R"({"error": {"code": 403, "message": "The user does not have sufficient permissions for this file.",)"
         R"( "errors": [{"reason": "insufficientFilePermissions"}]}})",
         "sufficient permissions"},
    };
    int n = 0;
    for (const CloudRow& row : rows) {
        const std::string tag = std::to_string(++n);
        SCOPED_TRACE(storageTitle(row.destination));
        [&] {
            const Place from = makeFolderIn(root(Storage::Device), "src" + tag);
            const Place to = makeFolderIn(root(row.destination), "dst" + tag);
            putTreeIn(to, "one", oldTree);
            TransferHandOver handOver;
            handOver.source = Storage::Device;
            handOver.sourceFolder = from.ref;
            handOver.items.push_back(putTreeIn(from, "one", freshTree));
            env.advanceBy(1);
            open(handOver);
            browseTo(row.destination, {"dst" + tag});
            env.advanceBy(1);
            putFileIn(*folderAt(to, "one"), "theirs.txt", "saved by another device");

            const std::shared_ptr<cloud_emulator::EmulatorService> service =
                row.destination == Storage::Dropbox ? std::static_pointer_cast<cloud_emulator::EmulatorService>(dropbox)
                                                    : std::static_pointer_cast<cloud_emulator::EmulatorService>(drive);
            const auto refusing = std::make_shared<RefusingOldNames>(service, row.renames, row.status, row.body);
            emulator->mount(row.prefix, refusing);
            ASSERT_TRUE(ui().tapButton("Copy Here"));
            ASSERT_TRUE(ui().pressAlertButton("YES"));
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->mount(row.prefix, service);
            const std::string told = dismissAlerts();

            EXPECT_GT(refusing->refused, 0) << "the old folder was never renamed";
            const std::string kept = "\"one\" on " + placeName(row.destination) +
                                     " was replaced, but the old one held what was saved in it after it was listed, so it was "
                                     "kept, but could not be given a name of its own (";
            const auto at = told.find(kept);
            ASSERT_NE(at, std::string::npos) << told;
            const std::string why = told.substr(at + kept.size());
            EXPECT_NE(why.find(row.cause), std::string::npos) << why;
            EXPECT_NE(why.find("); Velt Files names it when it next starts."), std::string::npos) << why;
            EXPECT_EQ(told.find(".replacing-"), std::string::npos) << told;
            const auto pending = ReplaceJournal::pending();
            ASSERT_EQ(pending.size(), 1u) << "the record of the old folder under its scratch name went";
            const std::string aside = pending.front().asideName();
            EXPECT_EQ(namesIn(to), (std::vector<std::string>{"one", aside}));
            EXPECT_EQ(fileAt(to, aside + "/theirs.txt"), "saved by another device");
            EXPECT_FALSE(screen->isRunning());

            const std::vector<std::string> atStart = settleAtNextStart();

            ASSERT_EQ(atStart.size(), 1u);
            EXPECT_NE(atStart[0].find(" as \"one (old)\"."), std::string::npos) << atStart[0];
            EXPECT_EQ(namesIn(to), (std::vector<std::string>{"one", "one (old)"}));
            EXPECT_EQ(fileAt(to, "one/new.txt"), "the new tree");
            EXPECT_EQ(fileAt(to, "one (old)/theirs.txt"), "saved by another device");
            EXPECT_TRUE(ReplaceJournal::pending().empty());
            dismissAlerts();
        }();
    }
}

}  // namespace
}  // namespace velt::testing
