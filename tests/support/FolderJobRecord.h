#pragma once

#include <string>
#include <vector>

namespace velt::testing {

// What a folder transfer job told its delegate: its progress reports and its one end answer.
struct FolderJobRecord {
    std::vector<float> progress;
    int ends = 0;
    bool succeeded = false;
    bool cancelled = false;
    std::vector<std::string> failedItems;

    template <typename Job>
    void recordEnd(Job& job) {
        ++ends;
        succeeded = job.succeeded();
        cancelled = job.wasCancelled();
        failedItems = job.failedItems();
    }
};

}  // namespace velt::testing
