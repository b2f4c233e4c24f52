#pragma once

#include <functional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "support/AppTestFixture.h"
#include "support/FolderJobRecord.h"

namespace velt::testing {

// An application test of the folder transfer jobs, which answer on later loop turns and whose
// requests may wait out the clients' retries.
class FolderJobFixture : public AppTestFixture {
protected:
    // Counts posts of the job's "next folder" notification in nextFolders; `check` runs at each post.
    void countNextFolderPosts(const std::string& name, std::function<void()> check = {});
    // Right after a job was started and let go: it has not answered inside the call. With runToEnd the
    // loop runs until the job has ended, any retry waits included.
    void afterStart(const FolderJobRecord& record, bool runToEnd);
    // Cancels every operation twice over, as a person tapping cancel again does, and runs the loop:
    // the job ends once, as cancelled.
    void cancelTwiceAndExpectOneCancelledEnd(const FolderJobRecord& record);

    int nextFolders = 0;

private:
    platform::foundation::ObserverToken m_next;
};

}  // namespace velt::testing
