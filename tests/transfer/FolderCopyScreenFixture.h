#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StorageWorld.h"
#include "state/ReplaceJournal.h"
#include "state/TransferHandOver.h"
#include "platform/ui/NavigationController.h"
#include "transfer/FolderCopyScreen.h"

namespace velt::testing {

// Far beyond any wait of a run: a request held this long stands for a run stopped outright, never
// answered while the test looks.
inline constexpr double kStoppedRunHeld = 1e7;

// A folder copied file by file into each storage (the device's from Dropbox, each cloud's from the
// device), and the request that carries a file's content there.
struct FolderCopiedInto {
    Storage storage;
    Storage source;
    const char* carriesFile;
};

inline constexpr FolderCopiedInto kFolderCopiedInto[] = {
    {Storage::Device, Storage::Dropbox, "files/download"},
    {Storage::Dropbox, Storage::Device, "files/upload"},
    {Storage::SkyDrive, Storage::Device, "/content"},
    {Storage::GoogleDrive, Storage::Device, "/upload/drive/v3/files"},
};

// The transfer destination screen on the key window with all four storages linked, and the words to
// lay out folder trees in any storage and read them back.
class FolderCopyScreenFixture : public StorageWorld {
protected:
    // A folder of a storage: its path below the root (device, Dropbox) or its identifier.
    struct Place {
        Storage storage = Storage::Device;
        std::string ref;
    };
    // One file or empty folder of a tree, by its path below the tree's top; `folder` marks an empty folder.
    struct Node {
        std::string path;
        std::string bytes;
        bool folder = false;
    };

    explicit FolderCopyScreenFixture(platform::ui::DeviceProfile profile = platform::ui::DeviceProfile::iPad())
        : StorageWorld(profile) {}

    // One cell of a table: what it lays out at the top of a storage is taken away when it ends, so that
    // every cell finds the tops as the first one did. Left there, a table's folders piled up, and every
    // listing of a top, and every search of its rows for the cell's folder, cost more than the one before.
    class TableCell {
    public:
        explicit TableCell(FolderCopyScreenFixture& fixture) : m_fixture(fixture), m_from(fixture.m_laidOutAtTop.size()) {}
        ~TableCell() { m_fixture.takeAwayFromTheTops(m_from); }
        TableCell(const TableCell&) = delete;
        TableCell& operator=(const TableCell&) = delete;

    private:
        FolderCopyScreenFixture& m_fixture;
        std::size_t m_from;
    };

    void SetUp() override;
    void TearDown() override;
    Place root(Storage storage);
    Place makeFolderIn(const Place& parent, const std::string& name);
    // The item record a list screen would hand over for the new file.
    TransferItem putFileIn(const Place& parent, const std::string& name, const std::string& bytes);
    // The item `name` as a row of a listing of `parent` keeps it, as a list screen hands it over.
    TransferItem listedIn(const Place& parent, const std::string& name, std::string sizeText = {});
    // The folder `name` at the top of `storage` as a row that kept no listed record hands it over.
    static TransferItem unlistedFolder(Storage storage, const std::string& name);
    // Lays out `nodes` below a new folder `name` of `parent`.
    TransferItem putTreeIn(const Place& parent, const std::string& name, const std::vector<Node>& nodes);
    std::optional<Place> folderAt(const Place& top, const std::string& path);
    std::optional<std::string> fileAt(const Place& top, const std::string& path);
    // The names a folder holds, sorted, as the storage lists them.
    std::vector<std::string> namesIn(const Place& folder);

    // A move's hand-over from `from`, its items still to be added.
    static TransferHandOver moveOutOf(const Place& from);
    // Opens the screen with the hand-over, as a list screen does.
    void open(TransferHandOver handOver);
    // A second after what the test laid out, taps the storage button and then each folder of `path` in turn.
    void browseTo(Storage storage, const std::vector<std::string>& path);
    std::string lastBannerText() const { return m_lastBannerText; }
    bool bannerShown() const { return m_bannerShown; }
    // Every text posted on "SyncingFolderNotification" since then, in order.
    const std::vector<std::string>& bannerTexts() const { return m_bannerTexts; }
    void forgetBanner();
    // Presses the first button of each alert shown, in turn; their messages, a line each.
    std::string dismissAlerts();
    // The next start's settling of interrupted replaces, let run past any retry's wait; what it said.
    std::vector<std::string> settleAtNextStart();
    // The device item at `written` (below Documents), laid out by hand as the new item of `record`,
    // recorded as the replace records what it writes (the record is recorded).
    void recordAsWritten(const ReplaceRecord& record, const std::string& written);

    std::shared_ptr<FolderCopyScreen> screen;
    std::shared_ptr<platform::ui::NavigationController> nav;

private:
    // The file alone, not listed: only the item a test hands over needs its listed record.
    void layFileIn(const Place& parent, const std::string& name, const std::string& bytes);
    // Items laid out at the top of a storage, by their place, in order.
    void keepIfAtTheTop(const Place& parent, const Place& item);
    // Removes the items laid out at the tops from the `from`-th on, newest first, straight from where each storage keeps them.
    void takeAwayFromTheTops(std::size_t from);

    std::vector<Place> m_laidOutAtTop;
    platform::foundation::ObserverToken m_bannerObserver;
    std::string m_lastBannerText;
    std::vector<std::string> m_bannerTexts;
    bool m_bannerShown = false;
};

}  // namespace velt::testing
