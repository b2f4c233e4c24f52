#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/ItemRecord.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "services/SkyDriveFolderContentDelegate.h"

// Lists one SkyDrive folder through the state object's Live client and turns the answer into item
// records. One instance per listing: the screen starts it and may let go at once, because the request
// holds the worker, and the worker its delegate, until the one answer has been given.
class SkyDriveFolderContent : public platform::clouds::live::LiveOperationDelegate,
                              public std::enable_shared_from_this<SkyDriveFolderContent> {
public:
    static constexpr const char* kUserState = "load-folder-content";

    static std::shared_ptr<SkyDriveFolderContent> create() { return std::shared_ptr<SkyDriveFolderContent>(new SkyDriveFolderContent); }

    const std::shared_ptr<SkyDriveFolderContentDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<SkyDriveFolderContentDelegate> delegate) { m_delegate = std::move(delegate); }

    // `path` is "me/skydrive/files" or "<folder id>/files". Every request is tagged with kUserState,
    // whatever `status` says: callers only ever passed that text.
    void folderContentAtPathWithUserStatus(const std::string& path, const std::string& status);

    void liveOperationSucceeded(platform::clouds::live::LiveOperation& operation) override;
    void liveOperationWaiting(const platform::net::RetryWait& wait, platform::clouds::live::LiveOperation&) override {
        if (const auto delegate = m_delegate) delegate->folderContentWaiting(wait);
    }
    void liveOperationFailed(const platform::clouds::live::LiveError& error,
                             platform::clouds::live::LiveOperation& operation) override;

    // The rows of a listing's entries (its "data"), numbered by their place there.
    static ItemRecordList recordsFromListing(const std::vector<platform::clouds::live::LiveListedItem>& items);
    // "<n> bytes", "<KB>.<rest> KB", "<MB>.<rest> MB" or "<GB>.<rest>/GB", the rest being the remainder
    // in the next lower unit as a whole number.
    static std::string sizeText(std::int64_t bytes);
    // The bytes a row's size text (sizeText, then the date) stands for, down to the lower unit its
    // remainder counts in; none for a text in no such form.
    static std::optional<std::int64_t> bytesOfSizeText(std::string_view rowText);

private:
    SkyDriveFolderContent() = default;
    void answerFailure(const platform::foundation::Error& error);

    std::shared_ptr<SkyDriveFolderContentDelegate> m_delegate;
};
