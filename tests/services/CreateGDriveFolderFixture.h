#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/CreateGDriveFolder.h"
#include "services/GDriveWorkerFixture.h"

// A Google Drive item worker's world: workers made to answer one log, which keeps every answer in
// order, so a test sees both a missing answer and a stray one.
class CreateGDriveFolderFixture : public GDriveWorkerFixture {
protected:
    class Answers : public GoogleDriveNewFolder {
    public:
        void googleDriveNewFolderCreated(bool ok) override { log.push_back(std::string("created:") + (ok ? "YES" : "NO")); }
        void googleDriveFileDeleted(bool ok) override { log.push_back(std::string("deleted:") + (ok ? "YES" : "NO")); }
        void googleDriveFileRenamed(bool ok) override { log.push_back(std::string("renamed:") + (ok ? "YES" : "NO")); }
        void googleDriveFileDownloadedAtPath(const std::string& name, const std::string& path) override {
            log.push_back("done:" + name + "|" + path);
        }
        void googleDriveOperationFailed(const std::string& name, bool cancelled) override {
            log.push_back("failed:" + name + (cancelled ? "|cancelled" : ""));
        }
        void fileUploadedSuccessfully(bool ok) override { log.push_back(std::string("uploaded:") + (ok ? "YES" : "NO")); }
        std::vector<std::string> log;
    };

    std::shared_ptr<CreateGDriveFolder> worker() {
        auto made = CreateGDriveFolder::create();
        made->setGDriveFolderDelegate(answers);
        return made;
    }

    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};
