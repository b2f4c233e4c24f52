/*
 * Wraps a new task in shared ownership, moving its path argument along.
 */
#include "services/SyncTask.h"

std::shared_ptr<SyncTask> SyncTask::syncTaskWithTypeAndPath(int taskType, std::string path) {
    return std::make_shared<SyncTask>(taskType, std::move(path));
}
