#pragma once

#include <memory>
#include <string>

// One step of a sync run: what to do, and the Dropbox path (the key) of the item it concerns.
class SyncTask {
public:
    enum Type {
        kDownloadFile = 1,
        kUploadFile = 2,
        kDeleteDropboxFile = 3,
        kDeleteLocalFile = 4,
        kCreateLocalFolder = 5,
        kCreateDropboxFolder = 6,
        kKeepLocalFolder = 7,
        kDeleteDropboxFolder = 8,
    };

    static std::shared_ptr<SyncTask> syncTaskWithTypeAndPath(int taskType, std::string path);
    SyncTask(int taskType, std::string path) : m_taskType(taskType), m_path(std::move(path)) {}

    int taskType() const { return m_taskType; }
    const std::string& path() const { return m_path; }

private:
    int m_taskType;
    std::string m_path;
};
