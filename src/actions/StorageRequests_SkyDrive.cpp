/*
 * Carries out storage requests against SkyDrive through the Live Connect client. A request builds
 * a LiveAnswers delegate holding the callback of the shape it needs (a name, a whole record or a
 * listing) and gives it, with a start function, to askSkyDrive, which checks the sign-in, starts
 * the operation and remembers it so that cancelSkyDrive can reach it. The outcome comes back
 * through the delegate, which turns the service's errors into the program's own. Deletes, renames
 * and moves send an eTag along, so the service refuses them when the item has changed meanwhile.
 */
#include "actions/StorageRequests.h"

#include "actions/StorageRequestsErrors.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveGraphMapping.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "state/AppDelegate.h"

namespace fs = std::filesystem;
namespace live = platform::clouds::live;
using platform::foundation::Error;
using platform::foundation::Result;
using namespace storage_requests;

namespace {

// An empty folder and the alias both stand for the top of the drive; checkOnSkyDrive compares
// neither with a record's parent_id.
bool isSkyDriveRootAlias(const std::string& folder) { return folder.empty() || folder == "me/skydrive"; }

}  // namespace

// The delegate one operation reports to. Each factory below sets one of the three answer functions
// and leaves the others empty, so every report tests a function before calling it.
struct StorageRequests::LiveAnswers : live::LiveOperationDelegate {
    std::function<void(double)> progress;
    // Set by askSkyDrive just before the start, so it stays empty when a request is refused for
    // its sign-in.
    std::function<void(const platform::net::RetryWait&)> waiting;
    std::function<void(Result<std::string>)> answer;
    // Requests whose record matters whole (new folders, uploads, checks).
    std::function<void(Result<nlohmann::json>)> recordAnswer;
    using Entries = Result<std::vector<live::LiveListedItem>>;
    std::function<void(Entries)> listingAnswer;

    // Answers naming the item (its "name"), with progress when asked for.
    static std::shared_ptr<LiveAnswers> naming(std::function<void(Result<std::string>)> answer,
                                               std::function<void(double)> progress = {}) {
        auto answers = std::make_shared<LiveAnswers>();
        answers->answer = std::move(answer);
        answers->progress = std::move(progress);
        return answers;
    }
    // Answers whose whole record matters.
    static std::shared_ptr<LiveAnswers> recording(std::function<void(Result<nlohmann::json>)> record) {
        auto answers = std::make_shared<LiveAnswers>();
        answers->recordAnswer = std::move(record);
        return answers;
    }
    // Answers with a listing's entries.
    static std::shared_ptr<LiveAnswers> listing(std::function<void(Entries)> entries) {
        auto answers = std::make_shared<LiveAnswers>();
        answers->listingAnswer = std::move(entries);
        return answers;
    }
    // Gives the error to whichever answer function is set, as a failed result of that function's
    // own type. askSkyDrive uses it too, for requests that never reach the service.
    void fail(const Error& error) {
        if (listingAnswer) listingAnswer(error);
        if (recordAnswer) recordAnswer(error);
        if (answer) answer(error);
    }

    // Hands over the success in the shape that was asked for. A record object without a "name"
    // gives an empty string rather than an error, which relocateOnSkyDrive makes use of.
    void liveOperationSucceeded(live::LiveOperation& operation) override {
        // The answer is ours alone: a large listing is handed on, not copied.
        if (listingAnswer) listingAnswer(std::move(operation.items));
        if (recordAnswer) recordAnswer(operation.result);
        if (answer) answer(operation.result.value("name", std::string()));
    }
    // A 412 is the service's own If-Match refusal: the item changed since the eTag sent.
    void liveOperationFailed(const live::LiveError& error, live::LiveOperation&) override {
        // The order matters: the status 412 is tested first, then the service's own word for a
        // missing item, and whatever is left goes through clientFailure.
        fail(error.error.code == 412                  ? changedInOwnWords(error.localizedDescription())
             : error.code() == "resource_not_found" ? gone(error.localizedDescription())
                                                    : clientFailure(error.error));
    }
    void liveDownloadOperationProgressed(const live::LiveOperationProgress& done, const std::string&,
                                         live::LiveOperation&) override {
        if (progress) progress(done.progressPercentage);
    }
    void liveUploadOperationProgressed(const live::LiveOperationProgress& done, live::LiveOperation&) override {
        if (progress) progress(done.progressPercentage);
    }
    void liveOperationWaiting(const platform::net::RetryWait& wait, live::LiveOperation&) override {
        // Calls a copy, so the function lives to the end of the call even if the delegate or its
        // member goes away meanwhile.
        if (const auto tell = waiting) tell(wait);
    }
};

// The common way in for the SkyDrive requests. `start` runs within this call or not at all, and
// that is what lets the callers capture their arguments by reference in it; keeping it for later
// would leave those references dangling.
void StorageRequests::askSkyDrive(const std::shared_ptr<LiveAnswers>& answers, const SkyDriveStart& start) {
    auto client = AppDelegate::shared().liveClient();
    // Compares the sign-in stored now with the one this set of requests holds, so that work begun
    // under one account is not carried on under another.
    const bool signedInAsBegun =
        platform::net::OAuth2Session::signInStoredIn(live::LiveConnectClient::kKeychainItem) == m_signIns.skyDrive;
    // The lambda holds the delegate by value, which keeps it alive until the refusal has been
    // told.
    if (!client || !client->session() || !signedInAsBegun)
        return answerSoon([answers] { answers->fail(failure("SkyDrive is not signed in.")); }, "skydrive not signed in");
    // Those that have answered are gone from the list: a reused set of requests does not collect them.
    std::erase_if(m_skyDriveOperations, [](const auto& operation) { return operation.expired(); });
    // Set before the start, so a wait reported while the operation is starting already has someone
    // to tell.
    answers->waiting = tellingWaits(Storage::SkyDrive);
    // The list holds operations weakly: it does not keep a finished one alive, and the sweep above
    // can drop it.
    m_skyDriveOperations.push_back(start(*client));
}

void StorageRequests::cancelSkyDrive() {
    // The list is taken out of the member first, so an answer set off by cancel() may start or
    // cancel requests without disturbing the loop. The clear() leaves the member empty whatever
    // the move left in it.
    const auto operations = std::move(m_skyDriveOperations);
    m_skyDriveOperations.clear();
    for (const auto& operation : operations)
        if (const auto running = operation.lock()) running->cancel();
}

void StorageRequests::fetchFromSkyDrive(const FileAddress& file, const fs::path& into, Progress progress, Stored finish) {
    // A missing progress function stays an empty one, since the delegate tests for that before
    // calling it.
    auto answers = LiveAnswers::naming(finish, progress ? Progress(guarded(progress)) : Progress());
    askSkyDrive(answers, [&](live::LiveConnectClient& client) {
        return client.downloadFromPathToFile(file.itemId + "/content", into, answers, "SingleFileFetch");
    });
}

// Uploads with the Rename option, so a name already taken is not overwritten and the stored file
// may be called something other than `name`. That is why `finish` gets an Entry built from the
// service's record.
void StorageRequests::storeOnSkyDrive(const fs::path& from, const FolderAddress& folder, const std::string& name,
                                      Progress progress, Made finish) {
    auto answers = LiveAnswers::recording([finish](Result<nlohmann::json> result) {
        if (!result.ok()) return finish(result.error());
        // Fields the record lacks become empty strings. An item with an empty identifier or
        // revision does not pass the matching check in checkOnSkyDrive.
        finish(Entry{result.value().value("name", std::string()), false, result.value().value("id", std::string()),
                     {}, result.value().value("etag", std::string()), std::nullopt});
    });
    if (progress) answers->progress = guarded(std::move(progress));
    askSkyDrive(answers, [&](live::LiveConnectClient& client) {
        return client.uploadToPathFromFile(folder.folder, name, from, live::LiveOverwriteOption::Rename, answers,
                                           "SingleFileStore");
    });
}

// Reads the item afresh and runs `then` only while it is still the one listed: same identity or
// version, same folder, same kind. A gone, changed or mismatching item reaches `refused` as
// changed since listed, worded with `notDone`; other errors are passed on as they came.
void StorageRequests::checkOnSkyDrive(const ListedItem& item, std::string_view notDone, std::function<void()> then,
                                      Refused refused, Bound bound) {
    // `notDone` is only a view, so it is copied into a string here: the answer may come after the
    // caller's text is gone.
    auto answers = LiveAnswers::recording(guarded([item, then, refused, what = std::string(notDone), bound](
                                                      Result<nlohmann::json> now) {
        if (!now.ok())
            return refused(isGoneOrChanged(now.error()) ? changedSinceListed(item.name(), what) : now.error());
        const nlohmann::json& current = now.value();
        const std::string type = current.value("type", std::string());
        // Below the top the parent must match. A record without parent_id gives a JSON null, which
        // equals no string, so it counts as moved.
        const bool sameFolder = isSkyDriveRootAlias(item.address.folder) ||
                                current.value("parent_id", nlohmann::json()) == item.address.folder;
        // Bound::ToPlace asks for the same identifier only, because a folder's eTag moves when its
        // content does and a folder just emptied would fail the version test. An empty recorded
        // value never matches; otherwise it would equal a field the record lacks.
        const bool sameVersion = bound == Bound::ToPlace
                                     ? !item.id.empty() && current.value("id", std::string()) == item.id
                                     : !item.revision.empty() && current.value("etag", std::string()) == item.revision;
        // An album counts as a folder: a listed folder whose record says "album" passes, while a
        // listed file whose record says "folder" is refused.
        const bool same = sameVersion && sameFolder && (type == "folder" || type == "album") == item.isFolder;
        if (!same) return refused(changedSinceListed(item.name(), what));
        then();
    }));
    askSkyDrive(answers, [&](live::LiveConnectClient& client) {
        return client.getWithPath(item.address.itemId, answers, "ListedItemCheck");
    });
}

// Guarded twice: whileListed runs first, then the delete itself carries the listed revision. A
// change falling between the two is thus refused by the service and comes back as a 412.
void StorageRequests::removeFromSkyDrive(const ListedItem& item, Stored answer) {
    whileListed(item, "deleted", [self = shared_from_this(), item, answer] {
        auto answers = LiveAnswers::naming(self->guarded(answer));
        self->askSkyDrive(answers, [&](live::LiveConnectClient& client) {
            return client.deleteWithPath(item.address.itemId, answers, "ListedItemDelete", item.revision);
        });
    }, [answer](Error error) { answer(std::move(error)); });
}

// Deletes a folder only when the service counts nothing in it. The revision in `item` plays no
// part; the eTag sent is the one read here.
void StorageRequests::removeEmptySkyDriveFolder(const ListedItem& item, Stored answer) {
    // Read just before, and deleted only while still as read: a folder's eTag moves with anything saved
    // into it, so what another device saves there after the read makes the service refuse the delete.
    auto read = LiveAnswers::recording(guarded([self = shared_from_this(), item, answer](Result<nlohmann::json> now) {
        if (!now.ok()) return answer(now.error());
        const std::string etag = now.value().value("etag", std::string());
        // A missing count is taken as 0, but a count of 3, or one that is no integer, refuses the
        // delete. So does a missing eTag, without which the delete could not be tied to this read.
        const nlohmann::json count = now.value().value("count", nlohmann::json(0));
        if (etag.empty() || !count.is_number_integer() || count.get<long long>() != 0)
            return answer(changedSinceListed(item.name(), "deleted"));
        auto answers = LiveAnswers::naming(self->guarded(answer));
        self->askSkyDrive(answers, [&](live::LiveConnectClient& client) {
            return client.deleteWithPath(item.address.itemId, answers, "WrittenFolderDelete", etag);
        });
    }));
    askSkyDrive(read, [&](live::LiveConnectClient& client) {
        return client.getWithPath(item.address.itemId, read, "WrittenFolderCheck");
    });
}

// The listed revision goes with the new name, so an item changed after the check keeps its old
// name. `finish` gets the name from the service's record, not `newName`.
void StorageRequests::renameOnSkyDrive(const ListedItem& item, const std::string& newName, Stored finish) {
    whileListed(item, "renamed", [self = shared_from_this(), item, newName, finish] {
        auto answers = LiveAnswers::naming(finish);
        self->askSkyDrive(answers, [&](live::LiveConnectClient& client) {
            return client.putWithPath(item.address.itemId, {{"name", newName}}, answers, "SingleItemRename",
                                      item.revision);
        });
    }, [finish](Error error) { finish(std::move(error)); });
}

// Moves or copies with one shared answer. Only the move sends the revision, as it changes the
// listed item itself; a copy leaves that item where it is.
void StorageRequests::relocateOnSkyDrive(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish) {
    const FileAddress& file = item.address;
    // The name is copied into the lambda because `item` belongs to the caller and may be gone when
    // the answer comes.
    auto answers = LiveAnswers::naming([finish, name = file.name](Result<std::string> result) {
        // A copy's answer may carry no record; the item keeps its name.
        if (result.ok() && result.value().empty()) result = name;
        finish(result);
    });
    askSkyDrive(answers, [&](live::LiveConnectClient& client) {
        return move ? client.moveFromPath(file.itemId, folder.folder, answers, "SingleFileMove", item.revision)
                    : client.copyFromPath(file.itemId, folder.folder, answers, "SingleFileCopy");
    });
}

void StorageRequests::listSkyDrive(const FolderAddress& folder, ListedWhole finish) {
    auto answers = LiveAnswers::listing([finish](LiveAnswers::Entries result) {
        if (!result.ok()) return finish(result.error());
        // The service tells no time; its eTags, a folder's moving with what it holds, are what is compared.
        const auto listedAt = platform::foundation::RunLoop::main().clock().now();
        std::vector<Entry> entries;
        entries.reserve(result.value().size());
        for (auto& item : result.value()) {
            // Entry is filled by position, so the order of the values counts; `{}` and
            // std::nullopt hold the places of fields left unset here. The eTag kept here is the
            // kind of value checkOnSkyDrive later compares as the revision.
            entries.push_back(
                {std::move(item.name), item.isFolder(), std::move(item.id), {}, std::move(item.etag), std::nullopt, listedAt});
            entries.back().contentRevision = std::move(item.ctag);
            entries.back().contentHash = std::move(item.quickXorHash);
        }
        finish(Listing{std::move(entries), {}});
    });
    askSkyDrive(answers, [&](live::LiveConnectClient& client) {
        return client.getWithPath(folder.folder + "/files", answers, "load-folder-content");
    });
}

void StorageRequests::createSkyDriveFolder(const FolderAddress& parent, const std::string& name, Made finish) {
    auto answers = LiveAnswers::recording([finish](Result<nlohmann::json> result) {
        if (!result.ok()) return finish(result.error());
        // The new folder's Entry carries a name and an identifier but no eTag.
        finish(Entry{result.value().value("name", std::string()), true, result.value().value("id", std::string())});
    });
    askSkyDrive(answers, [&](live::LiveConnectClient& client) {
        // An empty parent would make an empty request path, so the alias of the top is sent in its
        // place.
        return client.postWithPath(parent.folder.empty() ? "me/skydrive" : parent.folder,
                                   {{"name", name}, {"description", "New Folder"}, {"type", "folder"}}, answers,
                                   "Create_Folder");
    });
}

// Answers with the "link" field of the item's shared_read_link record, or with an empty string
// when the record has no such field.
void StorageRequests::skyDriveShareLink(const FileAddress& file, Stored finish) {
    auto answers = LiveAnswers::recording([finish](Result<nlohmann::json> result) {
        if (!result.ok()) return finish(result.error());
        finish(result.value().value("link", std::string()));
    });
    askSkyDrive(answers, [&](live::LiveConnectClient& client) {
        return client.getWithPath(file.itemId + "/shared_read_link", answers, "onClickGetLinkToFileButton");
    });
}
