#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/FileAddress.h"
#include "actions/SingleFileTransfer.h"
#include "actions/StorageRequests.h"

class ScratchFolder;

// One multi-item copy or move into one destination folder, between any two storages. The items, the
// destination and the kind are fixed when the run is made, so later browsing never changes where the
// run writes. Items go one at a time: a file through a single-file transfer, a folder as a whole by
// the service when it can move or copy it within itself, else folder by folder, a few files in flight
// at once while the next folders are made and read (a tree of small files is mostly waiting on
// answers). A
// move removes an item's source only after every file of it has arrived; the first failure or a
// cancel ends the run, and no source is removed after that. A file that replaces a file at the
// destination does so in the destination's own one-step replace, which leaves the old one untouched
// until the new one is complete. Any other item that replaces one (a folder, items of two kinds, a
// service's own copy or move) first moves the old one aside under a scratch name in the same folder;
// the old one goes only once the new one is complete, and a failure or cancel before that puts it
// back, so the destination is as it was. The screen that started the run owns it; its pending request
// keeps it alive until it answers, exactly once and never after cancel().
class TransferRun : public std::enable_shared_from_this<TransferRun> {
public:
    using Kind = SingleFileTransfer::Kind;

    struct Item {
        // The device or Dropbox path, or the cloud identifier, and the name it keeps at the destination.
        FileAddress source;
        bool isFolder = false;
        // A destination entry of the same name the person agreed to replace.
        std::optional<StorageRequests::Entry> replaces;
    };
    struct Outcome {
        bool succeeded = false;
        // Items whose every file arrived (and, for a move, whose source is gone), in order.
        std::vector<std::string> arrived;
        // Google Drive documents in the service's own format: there is no content to copy, so they stay.
        std::vector<std::string> skipped;
        // A failure's alert, and the name of the file or item it concerns (empty when none).
        std::string title;
        std::string message;
        std::string failedName;
        // Replaced items that could not be removed or put back, and the name each is kept under.
        std::vector<std::string> notes;
    };
    // The whole run's fraction and the name of the item in hand.
    using Progress = std::function<void(double fraction, const std::string& itemName)>;
    using Finished = std::function<void(const Outcome&)>;
    // After a cancel: what could not be put back as it was (empty when nothing).
    using Settled = std::function<void(const std::vector<std::string>& notes)>;

    static std::shared_ptr<TransferRun> create(std::vector<Item> items, FolderAddress destination, Kind kind);
    ~TransferRun();

    void start(Progress progress, Finished finished);
    // Stops the run without an answer; an item being replaced is put back first, then `settled` runs.
    void cancel(Settled settled = {});
    // Also while a cancelled or failed run still puts a replaced item back.
    bool isRunning() const { return m_phase == Phase::Running || m_phase == Phase::Restoring; }
    Kind kind() const { return m_kind; }

private:
    enum class Phase { Ready, Running, Restoring, Ended };
    using Next = std::function<void()>;

    TransferRun(std::vector<Item> items, FolderAddress destination, Kind kind);

    void nextItem();
    void replaceThenSend(const Item& item);
    void send(const Item& item);
    // The new item is complete: the one it replaces goes now (kept aside when the new one is partial).
    void dropReplaced(Next then);
    // Stops every request, and takes fresh ones for putting a replaced item back.
    void stopWork();
    // Ends the work of a failed or cancelled run; once the replaced item is back (or its setting
    // aside has answered and it is back), `then` runs.
    void stopAndPutBack(Next then);
    // Removes what of the new item arrived and gives the replaced one its name again.
    void putBackReplaced(Next then);
    void itemArrived(const Item& item, bool whole);
    // TransferRun_Folders.cpp
    bool serviceTakesWholeFolder() const;
    void sendFolderWhole(const Item& item);
    // `done` runs once every file below the folder has arrived.
    void copyFolder(const FolderAddress& source, const FolderAddress& parent, const std::string& name, Next done);
    struct Walk;
    using Subfolders = std::shared_ptr<std::vector<std::pair<FolderAddress, std::string>>>;
    // `walked` runs once the folder and those below it are made and their files queued.
    void walkFolder(const FolderAddress& source, const FolderAddress& parent, const std::string& name,
                    const std::shared_ptr<Walk>& walk, Next walked);
    void queueEntries(const FolderAddress& source, const FolderAddress& into, const std::vector<StorageRequests::Entry>& entries,
                      const std::shared_ptr<Walk>& walk, Next walked);
    void walkFolders(Subfolders folders, FolderAddress into, std::size_t index, const std::shared_ptr<Walk>& walk, Next walked);
    void settle(const std::shared_ptr<Walk>& walk);
    void sendFiles();
    // `replacing`: the destination's file the new one takes the place of, in the destination's own one step.
    void copyFile(const FileAddress& file, const FolderAddress& into, Kind kind, Next done,
                  std::optional<StorageRequests::Entry> replacing = std::nullopt);
    // TransferRun_Downloads.cpp
    bool fetchesOntoDevice(const FileAddress& file, const FolderAddress& into) const;
    void fetchOntoDevice(const FileAddress& file, const FolderAddress& into, Next done);
    std::shared_ptr<StorageRequests> fileRequests();
    void cancelFiles();

    void reportFileProgress(double fraction);
    void fail(std::string title, std::string message, std::string failedName = {});
    void end();
    void finish();
    bool stillRunning() const { return m_phase == Phase::Running; }

    std::vector<Item> m_items;
    FolderAddress m_destination;
    Kind m_kind;
    Phase m_phase = Phase::Ready;
    std::size_t m_index = 0;
    // Whether every file of the item in hand has arrived so far (a skipped document makes it partial).
    bool m_itemWhole = true;
    // The destination entry the item in hand replaces, under its scratch name, and its own name.
    std::optional<FileAddress> m_aside;
    std::string m_asideName;
    // Setting aside and putting back go on their own requests, which a failure or cancel never stops:
    // the run must know where the old item is before it ends.
    std::shared_ptr<StorageRequests> m_asideRequests = StorageRequests::create();
    bool m_settingAside = false;
    // What runs once a failed or cancelled run has put the replaced item back.
    Next m_whenPutBack;
    // The folder the item in hand's walk made at the destination, removed if the replaced one goes back.
    std::optional<FileAddress> m_madeTop;
    Outcome m_outcome;
    std::shared_ptr<StorageRequests> m_requests = StorageRequests::create();
    // The files in flight.
    std::vector<std::shared_ptr<SingleFileTransfer>> m_files;
    // Files of folders already read, waiting for one of the few places in flight.
    struct QueuedFile {
        FileAddress file;
        FolderAddress into;
        std::shared_ptr<Walk> walk;
    };
    std::deque<QueuedFile> m_queue;
    std::size_t m_filesInFlight = 0;
    // A folder's files fetched from a cloud onto the device pass through this run's one scratch folder,
    // each on a request object of its own that the next file reuses.
    std::shared_ptr<ScratchFolder> m_scratch;
    std::uint64_t m_fetched = 0;
    std::vector<std::shared_ptr<StorageRequests>> m_busyRequests;
    std::vector<std::shared_ptr<StorageRequests>> m_idleRequests;
    Progress m_progress;
    Finished m_finished;
};
