#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AccessoryScreenFixture.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/DeviceFaults.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

constexpr Storage kWhereWritten[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive};

// The program writes a folder "Album" holding "a.txt" and "Sub/b.txt" into the top folder of a storage,
// recording each item as the storage answered for it; another device (or the person) then saves into
// it, or saves over what the program wrote, before the program removes what it wrote.
enum class Meanwhile { Nothing, SavedIntoTheFolder, SavedIntoItsSubfolder, SavedOverAWrittenFile, SavedJustBeforeTheFolderGoes };

struct WrittenCase {
    Meanwhile meanwhile;
    const char* what;
    // What stays, each below the written folder; nothing stays when empty.
    std::vector<std::string> left;
};

const std::vector<WrittenCase> kWrittenCases = {
    {Meanwhile::Nothing, "nothing written meanwhile", {}},
    {Meanwhile::SavedIntoTheFolder, "a file saved into the folder", {"late.txt"}},
    {Meanwhile::SavedIntoItsSubfolder, "a file saved into its subfolder", {"Sub/late.txt"}},
    {Meanwhile::SavedOverAWrittenFile, "a written file saved over", {"a.txt"}},
    // Once the folder was read empty, right before the request that removes it (on Google Drive, which
    // has no conditional delete, right before the folder is read for the last time).
    {Meanwhile::SavedJustBeforeTheFolderGoes, "a file saved into the emptied folder just before it goes", {"late.txt"}},
};

class WrittenRemovalTableTest : public AccessoryScreenFixture {
protected:
    // The item `made` answered for, at `path` below the top, as the writing code records it.
    void record(WrittenRecord::Writing& writing, const std::string& path, const StorageRequests::Entry& made) {
        if (writing.record().top().storage == Storage::Device) ASSERT_TRUE(writing.wroteOnDevice(path).ok()) << path;
        else writing.wroteInCloud(path, made.isFolder, made.id, made.revision);
    }
    static StorageRequests::Entry answered(std::optional<platform::foundation::Result<StorageRequests::Entry>> made) {
        EXPECT_TRUE(made && made->ok()) << (made && !made->ok() ? made->error().message : "no answer");
        return made && made->ok() ? made->value() : StorageRequests::Entry{};
    }
    StorageRequests::Entry makeFolder(StorageRequests& by, const FolderAddress& parent, const std::string& name) {
        std::optional<platform::foundation::Result<StorageRequests::Entry>> made;
        by.createFolder(parent, name, [&](auto result) { made = result; });
        env.runUntilIdle();
        return answered(made);
    }
    StorageRequests::Entry store(StorageRequests& by, const FolderAddress& folder, const std::string& name) {
        const auto file = env.home().root() / ("written-" + std::to_string(++m_files));
        std::ofstream(file) << "written by " << (&by == requests.get() ? "the program" : "another device");
        std::optional<platform::foundation::Result<StorageRequests::Entry>> stored;
        by.store(file, folder, name, nullptr, [&](auto result) { stored = result; });
        env.runUntilIdle();
        return answered(stored);
    }
    static FolderAddress inside(const FolderAddress& parent, const std::string& name, const StorageRequests::Entry& made) {
        if (!traits(parent.storage).namesByPath) return {parent.storage, made.id};
        return {parent.storage, parent.folder.empty() ? name : parent.folder + "/" + name};
    }

    struct Written {
        WrittenRecord::Writing writing;
        FolderAddress folder;
        FolderAddress sub;
    };
    // The program makes `name` in the top folder with "a.txt" and "Sub/b.txt", recording each as answered.
    Written write(Storage storage, const std::string& name) {
        const FolderAddress root = rootOf(storage);
        const auto folder = makeFolder(*requests, root, name);
        FileAddress top{storage, root.folder, name};
        if (!traits(storage).namesByPath) top.itemId = folder.id;
        Written written{WrittenRecord::Writing(top), inside(root, name, folder), {}};
        record(written.writing, "", folder);
        record(written.writing, "a.txt", store(*requests, written.folder, "a.txt"));
        const auto sub = makeFolder(*requests, written.folder, "Sub");
        record(written.writing, "Sub", sub);
        written.sub = inside(written.folder, "Sub", sub);
        record(written.writing, "Sub/b.txt", store(*requests, written.sub, "b.txt"));
        return written;
    }
    RemovalOutcome removeWritten(const WrittenRecord& written) {
        std::optional<RemovalOutcome> outcome;
        requests->remove(written, [&](RemovalOutcome removed) { outcome = std::move(removed); });
        env.runUntilIdle();
        EXPECT_TRUE(outcome) << "no answer";
        return outcome.value_or(RemovalOutcome{});
    }

    // Another device saves "late.txt" into `folder` at the last moment: on the device as the folder is
    // removed, on SkyDrive as its DELETE reaches the service, on Google Drive as it is read last.
    void saveJustBeforeTheFolderGoes(Storage storage, const FolderAddress& folder) {
        const std::string id = folder.folder;
        switch (storage) {
            case Storage::Device: {
                const auto path = env.home().documents() / folder.folder;
                platform::foundation::DeviceFaults::install([path, saved = false](platform::foundation::DeviceCall call,
                                                                                  const std::filesystem::path& at) mutable {
                    if (call == platform::foundation::DeviceCall::Remove && at == path && !saved) {
                        saved = true;
                        std::ofstream(path / "late.txt") << "saved on another device";
                    }
                    return 0;
                });
                return;
            }
            case Storage::Dropbox: return;
            case Storage::SkyDrive:
                emulator->beforeNext("DELETE", "/items/" + id, [this, id] { ASSERT_TRUE(graph->addFile(id, "late.txt", "saved on another device")); });
                return;
            case Storage::GoogleDrive:
                emulator->beforeNext("GET", "/files/" + id, [this, id] { ASSERT_TRUE(drive->addFile(id, "late.txt", "saved on another device")); });
                return;
        }
    }

    // The program's requests and another device's, both made once every account is linked.
    std::shared_ptr<StorageRequests> requests;
    std::shared_ptr<StorageRequests> theirs;
    OtherDevice other{env};
    int m_files = 0;
};

// Every cell: what the program wrote goes, what another saved stays and is named; the control cell
// (nothing written meanwhile) leaves nothing at all.
TEST_F(WrittenRemovalTableTest, WhatTheProgramWroteGoesAndWhatAnotherSavedStaysNamed) {
    linkAll();
    requests = StorageRequests::create();
    theirs = StorageRequests::create();
    for (const Storage storage : kWhereWritten) {
        int n = 0;
        for (const WrittenCase& c : kWrittenCases) {
            const std::string trace = std::string(storageTitle(storage)) + ": " + c.what;
            const std::string name = "Album" + std::to_string(++n);
            auto written = write(storage, name);
            switch (c.meanwhile) {
                case Meanwhile::Nothing: break;
                case Meanwhile::SavedIntoTheFolder: store(*theirs, written.folder, "late.txt"); break;
                case Meanwhile::SavedIntoItsSubfolder: store(*theirs, written.sub, "late.txt"); break;
                case Meanwhile::SavedOverAWrittenFile: other.make(listedNow(written.folder, "a.txt"), Change::Edited); break;
                case Meanwhile::SavedJustBeforeTheFolderGoes:
                    if (storage == Storage::Dropbox) continue;  // its folder goes by a path read just before
                    saveJustBeforeTheFolderGoes(storage, written.folder);
                    break;
            }
            const RemovalOutcome outcome = removeWritten(written.writing.record());
            platform::foundation::DeviceFaults::install({});
            std::vector<std::string> left;
            for (const auto& item : outcome.left) left.push_back(item.path);
            std::vector<std::string> expected;
            for (const auto& path : c.left) expected.push_back(name + "/" + path);
            EXPECT_EQ(left, expected) << trace;
            EXPECT_FALSE(outcome.failure) << trace << ": " << (outcome.failure ? outcome.failure->message : "");
            EXPECT_EQ(other.find(rootOf(storage), name).has_value(), !c.left.empty()) << trace;
            for (const auto& path : c.left) {
                const bool inSub = path.starts_with("Sub/");
                EXPECT_TRUE(other.find(inSub ? written.sub : written.folder, inSub ? path.substr(4) : path)) << trace << ": " << path << " was lost";
            }
            if (c.meanwhile == Meanwhile::SavedOverAWrittenFile) {
                const auto bytes = other.contentOf(written.folder, "a.txt");
                EXPECT_TRUE(bytes && bytes->find(OtherDevice::kEditedBytes) != std::string::npos) << trace << ": the edit was lost";
            }
        }
    }
}

}  // namespace
}  // namespace velt::testing
