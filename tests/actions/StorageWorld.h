#pragma once

#include <optional>
#include <string>

#include "actions/FolderAddress.h"
#include "state/ListedItem.h"
#include "support/DriveTestFixture.h"

namespace velt::testing {

// All four storages linked and emulated, each able to hold a source file in its root and an empty
// destination folder, with the words a test needs to arrange and inspect them by storage. A test that
// runs many cases in one world gives each case names of its own (useNames).
class StorageWorld : public DriveTestFixture {
protected:

    explicit StorageWorld(platform::ui::DeviceProfile profile = platform::ui::DeviceProfile::iPad());
    // Links every account and signs the state object's SkyDrive client in.
    void linkAll();
    // The file and destination folder names of the next placeSource (default "report.v2.pdf", "Inbox").
    void useNames(std::string fileName, std::string inboxName);
    const std::string& fileName() const { return m_fileName; }
    // Puts `bytes` as the file in the root of `storage` and makes the inbox folder in every storage
    // (or finds the one made before).
    FileAddress placeSource(Storage storage, const std::string& bytes);
    FolderAddress inbox(Storage storage) const;
    // The top folder of `storage` as its listings name it.
    static FolderAddress rootOf(Storage storage);
    // `name` as a listing of `folder` shows it now, with the record a destructive request is bound to;
    // an item not listed carries its name only.
    ListedItem listedNow(const FolderAddress& folder, const std::string& name);
    // The content of the file in the storage's inbox (or root), when there is one.
    std::optional<std::string> inboxFile(Storage storage);
    std::optional<std::string> rootFile(Storage storage);
    // Every entry under Documents/TempFilesFolder and Documents/TempFolder (scratch left behind).
    std::vector<std::string> scratchLeft();
    // The request path that lists a cloud folder: held back, the listing answers late. None for the device.
    static std::string listingRequest(Storage storage);
    // Bytes that differ at every position, so that a truncated or shifted copy is told apart.
    static std::string sampleBytes(std::size_t size);

private:
    static std::optional<std::string> fileAt(const std::filesystem::path& path);

    std::string m_fileName = "report.v2.pdf";
    std::string m_inboxName = "Inbox";
    std::string m_skyInboxId;
    std::string m_driveInboxId;
};

}  // namespace velt::testing
