#include "actions/StorageRequests.h"

#include <algorithm>
#include <optional>

#include "actions/StorageRequestsErrors.h"
#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/foundation/NameFolding.h"
#include "platform/foundation/PathSafety.h"
#include "services/DropboxLeftOutText.h"
#include "state/ReplaceJournal.h"

namespace dropbox = platform::clouds::dropbox;
namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;
using namespace storage_requests;

namespace {

// Whether anything in a folder's tree may have been saved since the listing (savedSinceListing), or
// could not be read. A version the service stores is timed anew; an item moved in from elsewhere keeps
// its time.
bool savedSince(const dropbox::DBMetadata& tree, platform::foundation::WallTime listedAt) {
    if (!tree.leftOut().empty()) return true;
    return std::any_of(tree.contents().begin(), tree.contents().end(), [&](const dropbox::DBMetadata& item) {
        return !item.isDirectory() && savedSinceListing(item.lastModifiedDate(), listedAt);
    });
}

// Whether a folder's tree holds nothing, not even an item its listing could not read.
bool isEmpty(const dropbox::DBMetadata& tree) {
    return tree.contents().empty() && tree.leftOut().empty();
}

// Whether a folder's tree holds nothing but folders, and nothing its listing could not read.
bool holdsNoFile(const dropbox::DBMetadata& tree) {
    return tree.leftOut().empty() && std::none_of(tree.contents().begin(), tree.contents().end(),
                                                  [](const dropbox::DBMetadata& item) { return !item.isDirectory(); });
}

// An item of a folder's tree (as loadTree gives it, named by the path asked) by its path below the
// folder, folded as the service tells names apart; none for the folder itself.
std::optional<std::string> pathBelow(const dropbox::DBMetadata& tree, const dropbox::DBMetadata& item) {
    const std::string& top = tree.path();
    const std::string& own = item.path();
    if (own.size() <= top.size() + 1 || own[top.size()] != '/') return std::nullopt;
    if (platform::foundation::foldedName(own.substr(0, top.size())) != platform::foundation::foldedName(top)) return std::nullopt;
    return platform::foundation::foldedName(own.substr(top.size() + 1));
}

// '"alpha" holds what another device saved in it, which stays there ("late.txt", "deep/b.txt")': the
// files of a folder of the program's own that are not its, by their paths below it, at most five.
std::string heldFilesText(const std::string& name, const dropbox::DBMetadata& tree) {
    constexpr std::size_t kNamed = 5;
    std::vector<std::string> files;
    for (const auto& item : tree.contents())
        if (const auto below = pathBelow(tree, item); !item.isDirectory() && below)
            files.push_back(item.path().substr(item.path().size() - below->size()));
    for (const auto& line : tree.leftOut()) files.push_back(lastComponent(line.path));
    std::string names;
    for (std::size_t i = 0; i < files.size() && i < kNamed; ++i) names += (i == 0 ? "" : ", ") + ("\"" + files[i] + "\"");
    if (files.size() > kNamed) names += " and " + std::to_string(files.size() - kNamed) + " more";
    return "\"" + platform::foundation::displayableName(name) + "\" holds what another device saved in it, which stays there" +
           (names.empty() ? std::string(".") : " (" + names + ").");
}

// A Dropbox refusal as the program tells it apart: a write refused for a revision or kind no longer
// there is a change since the listing; a lookup that found nothing, the item gone.
Error dropboxFailure(const dropbox::DBError& error) {
    const auto tags = error.userInfo.find("error");
    const std::string chain = tags == error.userInfo.end() ? std::string() : tags->second;
    if (error.code == 409 && (chain.starts_with("path_write/conflict") || chain.starts_with("path_lookup/not_file")))
        return changedInOwnWords(error.localizedDescription());
    if (error.code == 409 && chain.find("not_found") != std::string::npos) return gone(error.localizedDescription());
    // A copy or move whose destination name another item has.
    if (error.code == 409 && chain.starts_with("to/conflict")) return nameTaken();
    return clientFailure(error);
}

}  // namespace

struct StorageRequests::DropboxAnswers : dropbox::DBRestClientDelegate {
    std::function<void(double)> progress;
    std::function<void(const platform::net::RetryWait&)> waiting;
    std::function<void(Result<std::string>)> answer;

    static std::shared_ptr<DropboxAnswers> naming(std::function<void(Result<std::string>)> answer,
                                                  std::function<void(double)> progress = {}) {
        auto answers = std::make_shared<DropboxAnswers>();
        answers->answer = std::move(answer);
        answers->progress = std::move(progress);
        return answers;
    }
    static std::shared_ptr<DropboxAnswers> recording(std::function<void(Result<dropbox::DBMetadata>)> record) {
        auto answers = std::make_shared<DropboxAnswers>();
        answers->metadataAnswer = std::move(record);
        return answers;
    }

    void give(Result<std::string> result) {
        auto handler = std::move(answer);
        answer = nullptr;
        progress = nullptr;
        if (handler) handler(std::move(result));
    }
    static Result<std::string> failed(const dropbox::DBError& error) { return clientFailure(error); }
    std::function<void(Result<dropbox::DBMetadata>)> metadataAnswer;

    void giveMetadata(Result<dropbox::DBMetadata> result) {
        auto handler = std::move(metadataAnswer);
        metadataAnswer = nullptr;
        progress = nullptr;
        if (handler) handler(std::move(result));
    }
    void restClientLoadedMetadata(dropbox::DBRestClient&, const dropbox::DBMetadata& metadata) override {
        giveMetadata(metadata);
    }
    void restClientLoadMetadataFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        giveMetadata(dropboxFailure(error));
    }
    void restClientCreatedFolder(dropbox::DBRestClient&, const dropbox::DBMetadata& folder) override {
        giveMetadata(folder);
    }
    void restClientCreateFolderFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        giveMetadata(clientFailure(error));
    }
    void restClientLoadedSharableLinkForFile(dropbox::DBRestClient&, const std::string& link, const std::string&) override {
        give(link);
    }
    void restClientLoadSharableLinkFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        give(failed(error));
    }
    void restClientLoadProgressForFile(dropbox::DBRestClient&, double fraction, const std::string&) override {
        report(fraction);
    }
    void restClientLoadedFile(dropbox::DBRestClient&, const std::string& path) override { give(path); }
    void restClientLoadFileFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        give(failed(error));
    }
    void restClientUploadProgressForFileFrom(dropbox::DBRestClient&, double fraction, const std::string&,
                                             const std::string&) override {
        report(fraction);
    }
    void restClientWaiting(dropbox::DBRestClient&, const platform::net::RetryWait& wait) override {
        if (const auto tell = waiting) tell(wait);
    }
    // Through a copy: the report may cancel the requests, which drops `progress`.
    void report(double fraction) const {
        if (const auto reportTo = progress) reportTo(fraction);
    }
    void restClientUploadedFileFromMetadata(dropbox::DBRestClient&, const std::string&, const std::string&,
                                            const dropbox::DBMetadata& metadata) override {
        // A store asks for the file's record: what the program wrote is known by its id and rev.
        if (metadataAnswer) return giveMetadata(metadata);
        give(metadata.filename());
    }
    void restClientUploadFileFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        // An upload bound to a revision clashes when the file has moved on from it.
        const auto tags = error.userInfo.find("error");
        const bool clashed = error.code == 409 && tags != error.userInfo.end() && tags->second.starts_with("path/conflict");
        const Error failure = clashed ? changedInOwnWords(error.localizedDescription()) : clientFailure(error);
        if (metadataAnswer) return giveMetadata(failure);
        give(failure);
    }
    void restClientDeletedPath(dropbox::DBRestClient&, const std::string& path) override { give(path); }
    void restClientDeletePathFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        give(dropboxFailure(error));
    }
    // A move asked for its record tells which item it moved.
    void restClientMovedPathTo(dropbox::DBRestClient&, const std::string&, const dropbox::DBMetadata& result) override {
        if (metadataAnswer) return giveMetadata(result);
        give(result.filename());
    }
    void restClientMovePathFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        if (metadataAnswer) return giveMetadata(dropboxFailure(error));
        give(dropboxFailure(error));
    }
    void restClientCopiedPathTo(dropbox::DBRestClient&, const std::string&, const dropbox::DBMetadata& result) override {
        give(result.filename());
    }
    void restClientCopyPathFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        const auto tags = error.userInfo.find("error");
        const bool taken = error.code == 409 && tags != error.userInfo.end() && tags->second.starts_with("to/conflict");
        give(taken ? Result<std::string>(nameTaken()) : failed(error));
    }
};

std::shared_ptr<dropbox::DBRestClient> StorageRequests::dropbox() {
    if (!m_dropbox) m_dropbox = dropbox::DBRestClient::create(dropbox::DBSession::sharedSession(), m_signIns.dropbox);
    return m_dropbox;
}

void StorageRequests::askDropbox(const std::shared_ptr<DropboxAnswers>& answers, const DropboxStart& start) {
    const auto client = dropbox();
    answers->waiting = tellingWaits(Storage::Dropbox);
    client->setDelegate(answers);
    start(*client);
}

// A cancelled request is never answered: its answers, which keep their requests alive, go with it.
void StorageRequests::cancelDropbox() {
    if (m_dropbox) m_dropbox->cancelAllRequests();
}

void StorageRequests::fetchFromDropbox(const FileAddress& file, const fs::path& into, Progress progress, Stored finish) {
    askDropbox(DropboxAnswers::naming(finish, progress ? Progress(guarded(std::move(progress))) : Progress()),
               [&](dropbox::DBRestClient& client) { client.loadFile(dropboxPathOf(file.folder, file.name), into.string()); });
}

void StorageRequests::storeOnDropbox(const fs::path& from, const FolderAddress& folder, const std::string& name,
                                     Progress progress, Made finish) {
    auto answers = DropboxAnswers::recording([finish](Result<dropbox::DBMetadata> stored) {
        if (!stored.ok()) return finish(stored.error());
        Entry made{stored.value().filename(), false, stored.value().id()};
        made.revision = stored.value().rev();
        finish(std::move(made));
    });
    answers->progress = progress ? Progress(guarded(std::move(progress))) : Progress();
    askDropbox(answers, [&](dropbox::DBRestClient& client) {
        client.uploadFile(name, dropboxPathOf(folder.folder, ""), std::nullopt, from.string());
    });
}

void StorageRequests::replaceOnDropbox(const fs::path& from, const FolderAddress& folder, const Entry& replaced,
                                       Progress progress, Stored finish) {
    // Without the revision listed there is nothing to bind the replace to: it is refused as a clash.
    askDropbox(DropboxAnswers::naming(finish, progress ? Progress(guarded(std::move(progress))) : Progress()),
               [&](dropbox::DBRestClient& client) {
                   client.uploadFile(replaced.name, dropboxPathOf(folder.folder, ""), replaced.revision, from.string(),
                                     dropbox::DBRestClient::OnClash::Refuse);
               });
}

void StorageRequests::checkOnDropbox(const ListedItem& item, std::string_view notDone, std::function<void()> then,
                                     Refused refused) {
    auto answers = DropboxAnswers::recording(guarded([item, then, refused, what = std::string(notDone)](
                                                         Result<dropbox::DBMetadata> now) {
        if (!now.ok())
            return refused(isGoneOrChanged(now.error()) ? changedSinceListed(item.name(), what) : now.error());
        const dropbox::DBMetadata& current = now.value();
        const bool same = !item.id.empty() && current.id() == item.id && current.isDirectory() == item.isFolder &&
                          (item.isFolder || current.rev() == item.revision);
        if (!same) return refused(changedSinceListed(item.name(), what));
        then();
    }));
    askDropbox(answers, [&](dropbox::DBRestClient& client) {
        client.loadItemMetadata(dropboxPathOf(item.address.folder, item.address.name));
    });
}

void StorageRequests::removeFromDropbox(const ListedItem& item, Stored answer) {
    // A file's delete carries its revision, which the service compares in the same step.
    if (!item.isFolder) {
        if (item.revision.empty())
            return answerSoon([answer, name = item.name()] { answer(changedSinceListed(name, "deleted")); },
                              "dropbox file unlisted");
        return askDropbox(DropboxAnswers::naming(answer), [&](dropbox::DBRestClient& client) {
            client.deletePath(dropboxPathOf(item.address.folder, item.address.name), item.revision);
        });
    }
    if (item.id.empty())
        return answerSoon([answer, name = item.name()] { answer(changedSinceListed(name, "deleted")); },
                          "dropbox folder unlisted");
    whileListed(item, "deleted", [self = shared_from_this(), item, answer] {
        self->deleteDropboxFolderAside(item, AsideGoes::UnlessSavedSinceListing, answer);
    },
                [answer](Error error) { answer(std::move(error)); });
}

void StorageRequests::deleteDropboxFolderAside(const ListedItem& item, AsideGoes goes, Stored answer) {
    ReplaceRecord aside(Storage::Dropbox, item.address.folder, item.name(), ReplacedItem(item));
    aside.tag = ReplaceJournal::freshTag();
    aside.deleting = true;
    // The next start tells a move's emptied source as what it is, never as a delete the person asked for.
    aside.byMove = goes == AsideGoes::OnlyIfEmpty;
    aside.ownFolder = goes == AsideGoes::OwnOnlyIfEmpty || goes == AsideGoes::OnlyIfNoFileIsLeft;
    if (auto recorded = ReplaceJournal::record(aside); !recorded.ok())
        return answerSoon([answer, error = recorded.error()] { answer(error); }, "dropbox delete unrecorded");
    // Aside, it is out of the way of everything that writes by path; what it holds then is read there.
    auto moved = DropboxAnswers::recording(guarded([self = shared_from_this(), aside, item, goes, answer](Result<dropbox::DBMetadata> result) {
        if (!result.ok()) {
            // Refused by the service, it stands where it stood.
            if (isOwnWords(result.error()) && !isGone(result.error())) {
                ReplaceJournal::forget(aside.tag);
                return answer(result.error());
            }
            // An answer lost or cut short may come after the move was made (a retry then finds nothing
            // at the path): where the folder is now tells.
            return self->findDropboxFolderAside(aside, item, goes, result.error(), answer);
        }
        // Another folder put at the path since the read is someone else's: it goes back untouched.
        if (result.value().id() != item.id)
            return self->putDropboxFolderBack(aside, changedSinceListed(item.name(), "deleted"), answer);
        self->deleteDropboxFolderIfUnchanged(aside, item, goes, answer);
    }));
    askDropbox(moved, [&](dropbox::DBRestClient& client) {
        client.movePath(dropboxPathOf(aside.folder, aside.name), dropboxPathOf(aside.folder, aside.asideName()));
    });
}

void StorageRequests::findDropboxFolderAside(const ReplaceRecord& aside, const ListedItem& item, AsideGoes goes, Error failed,
                                             Stored answer) {
    auto found = DropboxAnswers::recording(guarded([self = shared_from_this(), aside, item, goes, failed, answer](
                                                       Result<dropbox::DBMetadata> now) {
        if (now.ok() && now.value().filename() == aside.asideName()) return self->deleteDropboxFolderIfUnchanged(aside, item, goes, answer);
        if (now.ok() && now.value().filename() == aside.name) {
            ReplaceJournal::forget(aside.tag);
            return answer(failed);
        }
        // Not found where either name would put it: its record stays for the next start, and the caller
        // hears a failure, never that it is gone.
        answer(failure("\"" + platform::foundation::displayableName(aside.name) + "\" could not be deleted now (" + failed.message +
                       "); Velt Files looks at it again when it next starts."));
    }));
    askDropbox(found, [&](dropbox::DBRestClient& client) { client.loadItemMetadataWithId(item.id); });
}

void StorageRequests::deleteDropboxFolderIfUnchanged(const ReplaceRecord& aside, const ListedItem& item, AsideGoes goes,
                                                     Stored answer) {
    auto read = DropboxAnswers::recording(guarded([self = shared_from_this(), aside, item, goes, answer](Result<dropbox::DBMetadata> tree) {
        if (!tree.ok()) return self->putDropboxFolderBack(aside, tree.error(), answer);
        if (goes == AsideGoes::OnlyIfNoFileIsLeft && !holdsNoFile(tree.value()))
            return self->putDropboxFolderBack(aside, newerKept(heldFilesText(item.name(), tree.value())), answer);
        const bool stays = goes == AsideGoes::OnlyIfEmpty || goes == AsideGoes::OwnOnlyIfEmpty ? !isEmpty(tree.value())
                                                                                              : savedSince(tree.value(), item.listedAt);
        if (stays) return self->putDropboxFolderBack(aside, changedSinceListed(item.name(), "deleted"), answer);
        // By its identifier, wherever it lies now: whatever took the scratch path is not it.
        self->askDropbox(DropboxAnswers::naming(self->guarded([self, aside, answer](Result<std::string> deleted) {
            if (!deleted.ok() && !isGone(deleted.error())) return self->putDropboxFolderBack(aside, deleted.error(), answer);
            ReplaceJournal::forget(aside.tag);
            answer(aside.name);
        })), [&](dropbox::DBRestClient& client) { client.deleteItemWithId(item.id); });
    }));
    askDropbox(read, [&](dropbox::DBRestClient& client) { client.loadTree(dropboxPathOf(aside.folder, aside.asideName())); });
}

void StorageRequests::deleteDropboxFolderWhereItLies(const ListedItem& item, Stored answer) {
    if (item.id.empty())
        return answerSoon([answer, name = item.name()] { answer(changedSinceListed(name, "deleted")); },
                          "dropbox folder unlisted");
    whileListed(item, "deleted", [self = shared_from_this(), item, answer] {
        auto read = DropboxAnswers::recording(self->guarded([self, item, answer](Result<dropbox::DBMetadata> tree) {
            if (!tree.ok()) return answer(tree.error());
            if (savedSince(tree.value(), item.listedAt)) return answer(changedSinceListed(item.name(), "deleted"));
            self->askDropbox(DropboxAnswers::naming(answer),
                             [&](dropbox::DBRestClient& client) { client.deleteItemWithId(item.id); });
        }));
        self->askDropbox(read, [&](dropbox::DBRestClient& client) {
            client.loadTree(dropboxPathOf(item.address.folder, item.address.name));
        });
    }, [answer](Error error) { answer(std::move(error)); });
}

void StorageRequests::putDropboxFolderBack(const ReplaceRecord& aside, Result<std::string> outcome, Stored answer) {
    auto back = DropboxAnswers::naming(guarded([aside, outcome, answer](Result<std::string> moved) {
        if (moved.ok()) {
            ReplaceJournal::forget(aside.tag);
            return answer(outcome);
        }
        // Its record stays: the next start puts it back, or keeps it under the scratch name and says so.
        answer(failure("\"" + aside.name + "\" was not deleted, but it could not be put back under its name yet (" +
                       moved.error().message + "); that is done at the next start."));
    }));
    askDropbox(back, [&](dropbox::DBRestClient& client) {
        client.movePath(dropboxPathOf(aside.folder, aside.asideName()), dropboxPathOf(aside.folder, aside.name));
    });
}

void StorageRequests::removeEmptiedDropboxFolder(const ListedItem& item, AsideGoes goes, Stored answer) {
    if (item.id.empty())
        return answerSoon([answer, name = item.name()] { answer(changedSinceListed(name, "deleted")); }, "dropbox folder unlisted");
    // Read empty by its caller, but another device may save into it by path until it steps aside: it is
    // read again there, and goes only if it is still empty.
    deleteDropboxFolderAside(item, goes, answer);
}

void StorageRequests::readDropboxFilesToCopy(const FolderAddress& folder,
                                             std::function<void(Result<std::vector<WrittenFile>>)> read) {
    std::string asked = dropboxPathOf(folder.folder, "");
    if (asked.size() > 1) asked.pop_back();
    auto answers = DropboxAnswers::recording(guarded([read, asked](Result<dropbox::DBMetadata> tree) {
        if (!tree.ok()) return read(tree.error());
        if (!tree.value().leftOut().empty())
            return read(failure("\"" + lastComponent(asked) + "\" holds items its listing could not read."));
        std::vector<WrittenFile> files;
        for (const auto& item : tree.value().contents()) {
            const auto below = pathBelow(tree.value(), item);
            if (!item.isDirectory() && below) files.push_back({*below, item.contentHash()});
        }
        read(std::move(files));
    }));
    askDropbox(answers, [&](dropbox::DBRestClient& client) { client.loadTree(asked); });
}

void StorageRequests::removeWrittenDropboxFolder(const ListedItem& item, std::vector<WrittenFile> written, Done done) {
    auto finish = guarded(std::move(done));
    if (item.id.empty()) return answerSoon([finish, name = item.name()] { finish(changedSinceListed(name, "deleted")); }, "dropbox folder unknown");
    ListedItem checked(item.address, true, platform::foundation::WallTime{});
    checked.id = item.id;
    // The folder at its path is the program's own (by its identifier) just before its tree is read there.
    whileListed(checked, "deleted", [self = shared_from_this(), item, written = std::move(written), finish] {
        self->removeWrittenFilesOf(item, written, finish);
    }, [finish](Error error) { finish(std::move(error)); });
}

void StorageRequests::removeWrittenFilesOf(const ListedItem& item, const std::vector<WrittenFile>& written, Done finish) {
    const std::string path = dropboxPathOf(item.address.folder, item.address.name);
    auto read = DropboxAnswers::recording(guarded([self = shared_from_this(), item, written, finish](Result<dropbox::DBMetadata> tree) {
        if (!tree.ok()) return finish(isGone(tree.error()) ? Status::success() : Status(tree.error()));
        // The program's files as it wrote them, each with the rev it has now; everything else stays.
        std::vector<std::pair<std::string, std::string>> ours;
        for (const auto& entry : tree.value().contents()) {
            const auto below = pathBelow(tree.value(), entry);
            if (entry.isDirectory() || !below) continue;
            const bool wrote = std::any_of(written.begin(), written.end(), [&](const WrittenFile& file) {
                return platform::foundation::foldedName(file.path) == *below && file.contentHash == entry.contentHash();
            });
            if (wrote) ours.emplace_back(entry.path(), entry.rev());
        }
        self->removeWrittenFiles(std::move(ours), 0, [self, item, finish] {
            ListedItem folder(item.address, true, platform::foundation::WallTime{});
            folder.id = item.id;
            // Read again aside, where nothing that writes by path reaches it: what stays is named from there.
            self->deleteDropboxFolderAside(folder, AsideGoes::OnlyIfNoFileIsLeft, [finish](Result<std::string> removed) {
                if (removed.ok() || isGone(removed.error())) return finish(Status::success());
                finish(removed.error());
            });
        });
    }));
    askDropbox(read, [&](dropbox::DBRestClient& client) { client.loadTree(path); });
}

void StorageRequests::removeWrittenFiles(std::vector<std::pair<std::string, std::string>> paths, std::size_t index,
                                         std::function<void()> then) {
    if (index >= paths.size()) return then();
    const std::string path = paths[index].first;
    const std::string rev = paths[index].second;
    // Bound to its rev: one saved over since it was read is someone's now, refused, and stays.
    askDropbox(DropboxAnswers::naming(guarded([self = shared_from_this(), paths, index, then](Result<std::string>) {
        self->removeWrittenFiles(paths, index + 1, then);
    })), [&](dropbox::DBRestClient& client) { client.deletePath(path, rev); });
}

void StorageRequests::removeDropboxItemById(const std::string& id, const std::string& name, Done done) {
    auto finish = answeringStatus(std::move(done));
    auto answers = DropboxAnswers::recording(guarded([self = shared_from_this(), id, name, finish](Result<dropbox::DBMetadata> now) {
        if (!now.ok()) return finish(now.error());
        if (now.value().filename() != name) return finish(changedSinceListed(name, "deleted"));
        self->askDropbox(DropboxAnswers::naming(finish), [&](dropbox::DBRestClient& client) { client.deleteItemWithId(id); });
    }));
    askDropbox(answers, [&](dropbox::DBRestClient& client) { client.loadItemMetadataWithId(id); });
}

void StorageRequests::renameOnDropbox(const ListedItem& item, const std::string& newName, Stored finish) {
    // move_v2 takes no revision: the item is read just before, and a folder moves whole, with
    // whatever it holds by then.
    whileListed(item, "renamed", [self = shared_from_this(), item, newName, finish] {
        self->askDropbox(DropboxAnswers::naming(finish), [&](dropbox::DBRestClient& client) {
            client.movePath(dropboxPathOf(item.address.folder, item.address.name), dropboxPathOf(item.address.folder, newName));
        });
    }, [finish](Error error) { finish(std::move(error)); });
}

void StorageRequests::relocateOnDropbox(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish) {
    const std::string from = dropboxPathOf(item.address.folder, item.address.name);
    const std::string to = dropboxPathOf(folder.folder, item.address.name);
    askDropbox(DropboxAnswers::naming(finish), [&](dropbox::DBRestClient& client) {
        move ? client.movePath(from, to) : client.copyPath(from, to);
    });
}

void StorageRequests::listDropbox(const FolderAddress& folder, ListedWhole finish) {
    std::string asked = dropboxPathOf(folder.folder, "");
    if (asked.size() > 1) asked.pop_back();
    auto answers = DropboxAnswers::recording([finish, asked](Result<dropbox::DBMetadata> result) {
        if (!result.ok()) return finish(result.error());
        Listing listing;
        for (const auto& child : result.value().contents()) {
            listing.entries.push_back({lastComponent(child.path()), child.isDirectory(), child.id(), {},
                                       child.isDirectory() ? std::string() : child.rev(), std::nullopt,
                                       result.value().listedAt()});
            if (!child.isDirectory()) listing.entries.back().contentHash = child.contentHash();
        }
        for (const auto& entry : result.value().leftOut()) listing.leftOut.push_back(dropbox_left_out::line(entry, asked));
        finish(std::move(listing));
    });
    askDropbox(answers, [&](dropbox::DBRestClient& client) { client.loadMetadata(asked); });
}

void StorageRequests::confirmDropboxFolder(const FolderAddress& folder, Done finish) {
    const auto slash = folder.folder.rfind('/');
    // Its identity and place alone are compared, never what it holds or when it was listed.
    ListedItem chosen({Storage::Dropbox, slash == std::string::npos ? "" : folder.folder.substr(0, slash),
                       slash == std::string::npos ? folder.folder : folder.folder.substr(slash + 1), {}, {}},
                      true, platform::foundation::WallTime{});
    chosen.id = folder.listedId;
    whileListed(chosen, "written into", [finish] { finish(Status::success()); }, [finish](Error error) {
        finish(isChangedSinceListed(error) ? chosenFolderGone() : std::move(error));
    });
}

void StorageRequests::createDropboxFolder(const FolderAddress& parent, const std::string& name, Made finish) {
    auto answers = DropboxAnswers::recording([finish](Result<dropbox::DBMetadata> result) {
        if (!result.ok()) return finish(result.error());
        Entry made{lastComponent(result.value().path()), true, result.value().id()};
        // Nothing was in it before the service answered: what it holds by a later listing is newer.
        made.listedAt = result.value().listedAt();
        finish(std::move(made));
    });
    askDropbox(answers, [&](dropbox::DBRestClient& client) { client.createFolder(dropboxPathOf(parent.folder, name)); });
}

void StorageRequests::dropboxShareLink(const FileAddress& file, Stored finish) {
    askDropbox(DropboxAnswers::naming(finish),
               [&](dropbox::DBRestClient& client) { client.loadSharableLinkForFile(dropboxPathOf(file.folder, file.name)); });
}
