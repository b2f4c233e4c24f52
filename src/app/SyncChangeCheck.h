#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBRestClientDelegate.h"
#include "platform/foundation/RunLoop.h"

// The changed-file check behind the sync badge: for each synced pair (user default "DropBoxPath",
// local folder -> Dropbox folder) it counts by how many direct files and folders the two sides differ,
// and the badge shows the sum over all pairs ("baddgeCount"). A pair that differs is marked changed
// in "ModifiedDictionary"; a pair whose device folder is missing is reported and never re-created.
// One request is outstanding at a time; a pass that stopped on a network failure resumes on the
// next 600 s tick, a pair that Dropbox refuses is reported once per pass and skipped, and a finished
// pass is not repeated.
//
// Both the iPhone container and the iPad storage menu own one and show the count their own way.
class SyncChangeCheck : public platform::clouds::dropbox::DBRestClientDelegate,
                        public std::enable_shared_from_this<SyncChangeCheck> {
public:
    static constexpr double kTickSeconds = 600;

    // `showCount` gets the pass's running sum after every pair answered, and the stored total at the pass's end.
    explicit SyncChangeCheck(std::function<void(int count)> showCount);
    ~SyncChangeCheck() override;

    // Reads the pairs, starts the repeating tick and runs the first check after `firstDelaySeconds`
    // (at once when 0). A new pass starts from a count of 0.
    void start(double firstDelaySeconds);
    // Asks for the next pair's Dropbox folder, unless a request is already out or the pass is over.
    void findUnmatchedFiles();
    // Made on first use from the shared Dropbox session; the banner's Cancel stops its requests.
    const std::shared_ptr<platform::clouds::dropbox::DBRestClient>& restClient();
    void cancelRequests();

    int count() const { return m_count; }
    bool isPassComplete() const { return m_started && m_localPaths.empty(); }

    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient&,
                                  const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;

private:
    int differenceCount(const std::string& localPath, const platform::clouds::dropbox::DBMetadata& folder) const;
    void finishPair();
    void reportMissingFolder(const std::string& localPath, const std::string& dropboxPath);
    static void showMessage(const std::string& message);

    std::function<void(int)> m_showCount;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_restClient;
    std::shared_ptr<platform::foundation::Timer> m_timer;
    platform::foundation::TaskHandle m_firstCheck;
    std::vector<std::string> m_localPaths;
    std::vector<std::string> m_dropboxPaths;
    int m_count = 0;
    bool m_started = false;
    bool m_requestOut = false;
    bool m_offlineShownThisPass = false;
    bool m_refusalShownThisPass = false;
};
