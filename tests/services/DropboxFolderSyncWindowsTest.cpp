#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/foundation/ItemRecordCall.h"
#include "services/DropboxFolderSyncFixture.h"
#include "services/SyncAsideJournal.h"
#include "services/SyncPaths.h"

namespace {

using namespace sync_testing;
using nlohmann::json;

// One request as the emulated Dropbox served it: its route and its arguments (body or header).
struct Served {
    std::string route;
    json args;
};

// Stands in front of the emulated Dropbox and writes down every request in the order it serves them:
// what another device could change between two of the run's requests is what is served between them.
class ServedInOrder : public cloud_emulator::EmulatorService {
public:
    explicit ServedInOrder(std::shared_ptr<cloud_emulator::EmulatorService> service)
        : m_service(std::move(service)) {}
    cloud_emulator::EmulatorResponse handle(const cloud_emulator::EmulatorRequest& request) override {
        Served served{request.path.substr(request.path.find("/2/") + 3), json()};
        const auto arg = request.headers.find("Dropbox-API-Arg");
        served.args = json::parse(arg != request.headers.end() ? arg->second : request.body, nullptr, false);
        {
            std::lock_guard lock(m_mutex);
            m_served.push_back(std::move(served));
        }
        return m_service->handle(request);
    }
    bool servesConcurrently() const override { return m_service->servesConcurrently(); }
    std::vector<Served> served() const {
        std::lock_guard lock(m_mutex);
        return m_served;
    }

private:
    std::shared_ptr<cloud_emulator::EmulatorService> m_service;
    mutable std::mutex m_mutex;
    std::vector<Served> m_served;
};

// Stands in for statx: at the program's look at `path` after `looksToPass` others, `act` runs, before the
// record is read or after it, as another program changes the item in the moment between the program's look
// and its next call.
struct ActAtALook {
    static inline std::string path;
    static inline int looksToPass = 0;
    static inline bool beforeTheRecord = false;
    static inline std::function<void()> act;
    static int call(int folder, const char* at, int flags, unsigned mask, struct statx* info) {
        const bool now = act && path == at && looksToPass-- == 0;
        if (now && beforeTheRecord) std::exchange(act, nullptr)();
        const int result = ::statx(folder, at, flags, mask, info);
        if (now && act) std::exchange(act, nullptr)();
        return result;
    }
    static void set(const fs::path& item, int passed, bool before, std::function<void()> then) {
        path = item.string();
        looksToPass = passed;
        beforeTheRecord = before;
        act = std::move(then);
    }
};

// The change time of `file`, read without the program's door to item records.
std::pair<long, long> changeTimeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return {info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

std::string text(const json& args, const char* name) {
    return args.is_object() && args.contains(name) && args[name].is_string() ? args[name].get<std::string>()
                                                                             : std::string();
}

// How far each of the run's destructive or overwriting requests lies from the check it was decided on.
class DropboxFolderSyncWindowsTest : public DropboxFolderSyncTest {
protected:
    DropboxFolderSyncWindowsTest() { m_emulator->mount("/dropbox", m_served); }

    std::string revisionOf(const std::string& path) {
        m_delegate->metadata.clear();
        m_client->loadMetadata(path);
        m_env.runUntilIdle();
        return m_delegate->metadata.empty() ? std::string() : m_delegate->metadata.back().rev();
    }
    std::string idOf(const std::string& path) {
        m_delegate->metadata.clear();
        m_client->loadItemMetadata(path);
        m_env.runUntilIdle();
        return m_delegate->metadata.empty() ? std::string() : m_delegate->metadata.back().id();
    }
    // The first request served from `from` on that `matches`; none when there is none.
    std::optional<std::size_t> find(std::size_t from,
                                    const std::function<bool(const Served&)>& matches) const {
        for (std::size_t at = from; at < m_log.size(); ++at)
            if (matches(m_log[at])) return at;
        return std::nullopt;
    }
    // The last of the run's own recursive listings of the synced folder served before `at`.
    std::optional<std::size_t> listingBefore(std::size_t at) const {
        for (std::size_t each = at; each-- > 0;) {
            const Served& served = m_log[each];
            if (served.route == "files/list_folder/continue") return each;
            if (served.route == "files/list_folder" && text(served.args, "path") == "/Trip") return each;
        }
        return std::nullopt;
    }
    // Requests the service served strictly between two of the run's.
    static std::size_t between(std::size_t check, std::size_t act) { return act - check - 1; }
    // A row of the measured table, printed for the notes that quote it.
    // `at` is the act's request: how many the service served since the run's listing shows how long the
    // binding held.
    void measured(const std::string& act, const std::string& boundTo, std::size_t servedBetween,
                  std::size_t at) {
        std::cout << "window | " << act << " | " << boundTo << " | " << servedBetween << " served between | "
                  << between(listingBefore(at).value_or(0), at) << " since the run's listing\n";
        RecordProperty(act, static_cast<int>(servedBetween));
    }

    std::shared_ptr<ServedInOrder> m_served = std::make_shared<ServedInOrder>(m_service);
    std::vector<Served> m_log;
};

// One run meets every kind of act the sync takes, on Dropbox and on the device, among 30 uploads that keep it
// busy, so that other tasks' requests are served between each act's check and the act as in a real run. Each
// act is bound to what the plan saw: a file's revision inside the request itself, a folder's content by a
// look at the folder moved aside just before the delete, a name by a move that never overwrites.
TEST_F(DropboxFolderSyncWindowsTest, EachDropboxActIsBoundToWhatTheRunSawAndMeasuredFromItsCheck) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "h.txt"})
        local(name, std::string("v1 of ") + name);
    local("Album/photo.jpg", "a photo");
    local("Kept/old.jpg", "an old photo");
    local("Gone/g.txt", "in a folder deleted on Dropbox");
    for (int each = 0; each < 30; ++each) local("busy/f" + std::to_string(each) + ".txt", "v1");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

    m_env.advanceBy(30);
    local("a.txt", "device v2");              // an upload over the listed revision
    fs::remove(localRoot() / "b.txt");        // a Dropbox file delete
    remoteEdit("/Trip/c.txt", "dropbox v2");  // a download over the device file
    remoteDelete("/Trip/d.txt");              // a device file delete
    remoteDelete("/Trip/Gone");               // a device folder delete
    local("e.txt", "device v2, older");       // changed on both sides: the device's copy set aside
    m_env.advanceBy(30);
    remoteEdit("/Trip/e.txt", "dropbox v2, newer");
    remoteEdit("/Trip/h.txt", "dropbox v2");  // changed there, made a folder here: Dropbox's set aside
    fs::remove(localRoot() / "h.txt");
    local("h.txt/inside.txt", "a folder now");
    fs::remove_all(localRoot() / "Album");  // a folder delete
    fs::remove_all(localRoot() / "Kept");   // a folder delete that meets an arrival: put back
    for (int each = 0; each < 30; ++each) local("busy/f" + std::to_string(each) + ".txt", "v2");
    remoteFolder("/Trip/.sync deleting Old");  // left aside by a stopped run: put back
    remote("/Trip/.sync deleting Old/kept.txt", "kept aside");
    SyncAsideRecord oldAside{SyncAsideJournal::freshTag(), "/Trip", "/Trip/Old", "/Trip/.sync deleting Old"};
    oldAside.id = idOf(oldAside.aside);
    ASSERT_TRUE(SyncAsideJournal::record(oldAside).ok());

    const std::string listedA = revisionOf("/Trip/a.txt"), listedB = revisionOf("/Trip/b.txt"),
                      listedC = revisionOf("/Trip/c.txt"), listedE = revisionOf("/Trip/e.txt");
    const std::string albumId = idOf("/Trip/Album");
    ASSERT_TRUE(albumId.starts_with("id:"));
    // Another device saves into the folder as the run moves it aside.
    m_sent->beforeSend = [&](const platform::net::HttpRequest& request) {
        if (!request.url.ends_with("files/move_v2")) return;
        if (text(json::parse(request.body, nullptr, false), "from_path") != "/Trip/Kept") return;
        putFile("/Trip/Kept/new.jpg", "saved by another device");
    };
    const std::size_t start = m_served->served().size();
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
    const auto all = m_served->served();
    m_log.assign(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());

    // Uploads over a listed file name its revision (a replace commits in its session's finish); new names
    // are added, never stored under another name.
    const auto commitOf = [](const Served& s) {
        return s.route == "files/upload"                  ? s.args
               : s.route == "files/upload_session/finish" ? s.args.value("commit", json())
                                                          : json();
    };
    const auto uploadA = find(0, [&](const Served& s) { return text(commitOf(s), "path") == "/Trip/a.txt"; });
    ASSERT_TRUE(uploadA);
    EXPECT_EQ(commitOf(m_log[*uploadA])["mode"], (json{{".tag", "update"}, {"update", listedA}}));
    measured("upload over a Dropbox file", "its listed revision, in the request", 0, *uploadA);
    for (const auto& s : m_log) {
        const json commit = commitOf(s);
        if (commit.is_null()) continue;
        EXPECT_EQ(commit["autorename"], false) << s.args.dump();
        EXPECT_TRUE(commit["mode"] == "add" || commit["mode"].is_object()) << s.args.dump();
    }
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "device v2");

    const auto deleteB = find(0, [&](const Served& s) {
        return s.route == "files/delete_v2" && text(s.args, "path") == "/Trip/b.txt";
    });
    ASSERT_TRUE(deleteB);
    EXPECT_EQ(text(m_log[*deleteB].args, "parent_rev"), listedB);
    measured("Dropbox file delete", "its listed revision, in the request", 0, *deleteB);

    const auto downloadC = find(0, [&](const Served& s) {
        return s.route == "files/download" && text(s.args, "path") == "rev:" + listedC;
    });
    ASSERT_TRUE(downloadC) << "the download names the revision listed";
    EXPECT_EQ(localBytes("c.txt"), "dropbox v2");
    EXPECT_FALSE(localHas("d.txt"));
    EXPECT_FALSE(localHas("Gone"));
    const auto downloadE = find(0, [&](const Served& s) {
        return s.route == "files/download" && text(s.args, "path") == "rev:" + listedE;
    });
    ASSERT_TRUE(downloadE);
    measured("download (Dropbox side)", "its listed revision, in the request", 0, *downloadC);

    // A folder delete: moved aside, looked at there, deleted only then, by the id the move kept, with nothing
    // of its own between.
    const auto moveAlbum = find(0, [&](const Served& s) {
        return s.route == "files/move_v2" && text(s.args, "from_path") == "/Trip/Album";
    });
    ASSERT_TRUE(moveAlbum);
    const std::string albumAside = text(m_log[*moveAlbum].args, "to_path");
    EXPECT_TRUE(albumAside.starts_with("/Trip/.sync deleting Album ")) << albumAside;
    EXPECT_EQ(m_log[*moveAlbum].args["autorename"], false);
    const auto lookAlbum = find(*moveAlbum, [&](const Served& s) {
        return s.route == "files/list_folder" && text(s.args, "path") == albumAside;
    });
    ASSERT_TRUE(lookAlbum);
    const auto deleteAlbum = find(*lookAlbum, [&](const Served& s) {
        return s.route == "files/delete_v2" && text(s.args, "path") == albumId;
    });
    ASSERT_TRUE(deleteAlbum);
    const auto ownBetween =
        std::count_if(m_log.begin() + static_cast<std::ptrdiff_t>(*lookAlbum) + 1,
                      m_log.begin() + static_cast<std::ptrdiff_t>(*deleteAlbum), [&](const Served& s) {
                          return text(s.args, "path").starts_with(albumAside) ||
                                 text(s.args, "from_path").starts_with(albumAside);
                      });
    EXPECT_EQ(ownBetween, 0) << "the delete follows its look at once";
    // Its files went first, each by its revision.
    const auto photo = find(0, [&](const Served& s) {
        return s.route == "files/delete_v2" && text(s.args, "path") == "/Trip/Album/photo.jpg";
    });
    ASSERT_TRUE(photo);
    EXPECT_LT(*photo, *moveAlbum);
    EXPECT_FALSE(text(m_log[*photo].args, "parent_rev").empty());
    measured("file of a folder deleted", "its listed revision, in the request", 0, *photo);
    ASSERT_TRUE(listingBefore(*moveAlbum));
    measured("folder moved aside", "the run's listing", between(*listingBefore(*moveAlbum), *moveAlbum),
             *moveAlbum);
    measured("folder deleted once aside", "the look at it aside", between(*lookAlbum, *deleteAlbum),
             *deleteAlbum);
    EXPECT_FALSE(remoteHas("/Trip/Album"));
    EXPECT_FALSE(remoteHas(albumAside));

    // The folder that met an arrival goes back to its name: a move that never overwrites.
    const auto moveKept = find(0, [&](const Served& s) {
        return s.route == "files/move_v2" && text(s.args, "from_path") == "/Trip/Kept";
    });
    ASSERT_TRUE(moveKept);
    const std::string keptAside = text(m_log[*moveKept].args, "to_path");
    const auto lookKept = find(0, [&](const Served& s) {
        return s.route == "files/list_folder" && text(s.args, "path") == keptAside;
    });
    ASSERT_TRUE(lookKept);
    const auto putBack = find(*lookKept, [&](const Served& s) {
        return s.route == "files/move_v2" && text(s.args, "from_path") == keptAside;
    });
    ASSERT_TRUE(putBack);
    EXPECT_EQ(text(m_log[*putBack].args, "to_path"), "/Trip/Kept");
    EXPECT_EQ(m_log[*putBack].args["autorename"], false);
    measured("put-back of a folder aside", "the look at it aside", between(*lookKept, *putBack), *putBack);
    EXPECT_EQ(remoteBytes("/Trip/Kept/new.jpg"), "saved by another device");
    EXPECT_EQ(localBytes("Kept/new.jpg"), "saved by another device");

    // What a stopped run left aside goes back the same way.
    const auto putBackOld = find(0, [&](const Served& s) {
        return s.route == "files/move_v2" && text(s.args, "from_path") == "/Trip/.sync deleting Old";
    });
    ASSERT_TRUE(putBackOld);
    EXPECT_EQ(m_log[*putBackOld].args["autorename"], false);
    measured("put-back of a folder a stopped run left aside", "the run's listing",
             between(*listingBefore(*putBackOld), *putBackOld), *putBackOld);
    EXPECT_EQ(localBytes("Old/kept.txt"), "kept aside");

    // Dropbox's edit of a file the device made a folder of goes aside under a new name, by a move that never
    // overwrites.
    const auto asideH = find(0, [&](const Served& s) {
        return s.route == "files/move_v2" && text(s.args, "from_path") == "/Trip/h.txt";
    });
    ASSERT_TRUE(asideH);
    EXPECT_NE(text(m_log[*asideH].args, "to_path").find("conflicted copy"), std::string::npos);
    EXPECT_EQ(m_log[*asideH].args["autorename"], false);
    measured("Dropbox item set aside as a conflicted copy", "the run's listing",
             between(*listingBefore(*asideH), *asideH), *asideH);
    EXPECT_EQ(remoteBytes("/Trip/h.txt/inside.txt"), "a folder now");

    // Every move the run sends is one of those above: a rename that never overwrites.
    for (const auto& s : m_log)
        if (s.route == "files/move_v2") EXPECT_EQ(s.args["autorename"], false) << s.args.dump();
}

// Deleted on Dropbox, a synced file goes here only as the run saw it. A folder another program puts in its
// place right after the run's last look at the file is never taken, with what it holds: it goes up instead.
TEST_F(DropboxFolderSyncWindowsTest, AFolderPutInAFilesPlaceRightAfterTheLookBeforeItsDeleteStays) {
    local("a.txt", "v1");
    ASSERT_EQ(runSync(), 1);
    remoteDelete("/Trip/a.txt");
    ActAtALook::set(localRoot() / "a.txt", 0, false, [this] {
        fs::remove(localRoot() / "a.txt");
        local("a.txt/inside.txt", "saved by another program");
    });
    {
        const platform::foundation::StatxStandIn standIn(&ActAtALook::call);
        ASSERT_EQ(runSync(), 1);
    }
    EXPECT_FALSE(ActAtALook::act) << "the run never looked at the file";
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("a.txt/inside.txt"), "saved by another program");
    EXPECT_EQ(remoteBytes("/Trip/a.txt/inside.txt"), "saved by another program");
}

// A download goes over the device file only while it is the file the run saw, by one look right at the
// rename: an edit saved just before it, even one of the same size whose date is put back, stays, with
// Dropbox's version beside it. The download put in place is recorded as the version synced by a look right
// after the rename: an edit saved between the two is no such version. Each edit goes up.
TEST_F(DropboxFolderSyncWindowsTest, AnEditSavedRightAsADownloadIsPutInPlaceStaysAndGoesUp) {
    struct Case {
        const char* what;
        int looksToPass;  // the first look is the one the rename is decided by, the second reads what it put
        bool keepingSizeAndDate;
        bool dropboxsBeside;
    };
    for (const Case& c : {Case{"saved before the look the rename is decided by", 0, false, true},
                          Case{"saved before that look, of the same size and date", 0, true, true},
                          Case{"saved between the rename and the look after it", 1, false, false}}) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        local("c.txt", "v1");
        ASSERT_EQ(runSync(), 1);
        m_env.advanceBy(30);
        remoteEdit("/Trip/c.txt", "dropbox v2");
        const std::string saved = c.keepingSizeAndDate ? "w1" : "saved as it arrived";
        const fs::path file = localRoot() / "c.txt";
        const WallTime date = localDate("c.txt");
        ActAtALook::set(file, c.looksToPass, true, [&] {
            // Written again until its change time moved: the file system stamps it by a coarse clock.
            const auto before = changeTimeOf(file);
            do {
                writeFile(file, saved);
                if (c.keepingSizeAndDate) ASSERT_TRUE(FileManager::setModificationDate(file, date).ok());
            } while (changeTimeOf(file) == before);
        });
        {
            const platform::foundation::StatxStandIn standIn(&ActAtALook::call);
            ASSERT_EQ(runSync(), 1);
        }
        EXPECT_FALSE(ActAtALook::act) << "the run never read the file back";
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(localBytes("c.txt"), saved);
        EXPECT_EQ(remoteBytes("/Trip/c.txt"), saved);
        std::set<std::string> names = {"c.txt"};
        if (c.dropboxsBeside) {
            const auto all = localNames();
            const auto copy = std::find_if(all.begin(), all.end(), [](const std::string& name) {
                return name.starts_with("c (conflicted copy ");
            });
            EXPECT_NE(copy, all.end()) << "Dropbox's version is kept beside it";
            if (copy != all.end()) {
                EXPECT_EQ(localBytes(*copy), "dropbox v2");
                EXPECT_EQ(remoteBytes("/Trip/" + *copy), "dropbox v2");
                names.insert(*copy);
            }
        }
        EXPECT_EQ(localNames(), names);
    }
}

// Deleted on Dropbox, a synced device folder goes only once empty: a file saved into it while its files are
// deleted keeps it, and goes up at the next run.
TEST_F(DropboxFolderSyncWindowsTest, AFileSavedIntoADeviceFolderAsItsDeleteGoesOnKeepsIt) {
    local("Gone/g.txt", "synced");
    ASSERT_EQ(runSync(), 1);
    remoteDelete("/Trip/Gone");
    ActAtALook::set(localRoot() / "Gone" / "g.txt", 0, false,
                    [this] { local("Gone/new.txt", "saved as the folder went"); });
    {
        const platform::foundation::StatxStandIn standIn(&ActAtALook::call);
        ASSERT_EQ(runSync(), 1);
    }
    EXPECT_FALSE(ActAtALook::act) << "the run never looked at the file";
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    ASSERT_EQ(localBytes("Gone/new.txt"), "saved as the folder went");
    EXPECT_EQ(localNames("Gone"), std::set<std::string>{"new.txt"});
    ASSERT_EQ(runSync(), 1);
    EXPECT_EQ(remoteBytes("/Trip/Gone/new.txt"), "saved as the folder went");
}

}  // namespace
