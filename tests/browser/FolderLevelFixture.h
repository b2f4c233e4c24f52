#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RootBrowserFixture.h"

namespace velt::testing {

// The root browser and the folder levels below it, on each storage. The local tree: Documents holds
// d1/d2/.../d11; each folder dN also holds the 500-byte file fN.txt.
class FolderLevelFixture : public RootBrowserFixture {
protected:
    static std::string folderName(int depth) { return "d" + std::to_string(depth); }
    std::filesystem::path folderAt(int depth) {
        std::filesystem::path path = documents();
        for (int n = 1; n <= depth; ++n) path /= folderName(n);
        return path;
    }
    void seedDeepTree() {
        std::filesystem::create_directories(folderAt(11));
        for (int depth = 1; depth <= 10; ++depth) writeFile(folderAt(depth) / ("f" + std::to_string(depth) + ".txt"), std::string(500, 'x'));
    }
    // Taps from the root down to the folder `depth` levels below it.
    void openDown(int depth) {
        for (int n = 1; n <= depth; ++n) {
            ASSERT_TRUE(ui().tapRow(folderName(n))) << "level " << n;
            env.runUntilIdle();
        }
    }
    std::string sizeTextOf(const std::string& name) const {
        for (const auto& record : shown()->shownListing()) {
            for (const auto& [key, value] : record) {
                if (key.starts_with("File") && !key.starts_with("FileSize") && value.asString() == name) {
                    return record.at("FileSize" + key.substr(4)).asString();
                }
            }
        }
        return {};
    }
    // "/d1/d2/..." down to the folder `depth` levels below the storage root ("" at the root).
    static std::string pathDown(int depth) {
        std::string path;
        for (int n = 1; n <= depth; ++n) path += "/" + folderName(n);
        return path;
    }
    // Where the emulated Dropbox keeps the item at `path`.
    std::filesystem::path dropboxStore(const std::string& path) const {
        return emulator->serviceRoot("dropbox") / "files" / std::filesystem::path(path).relative_path();
    }
    // Dropbox holds /d1/.../d11 and the file `file` in the folder `depth` levels down; the root
    // browser shows Dropbox and the test taps down to that folder.
    void openDropboxDown(int depth, const std::string& file, const std::string& content) {
        linkDropbox();
        makeDropboxFolder(pathDown(11));
        putDropboxFile(pathDown(depth) + "/" + file, content);
        show("fromDropBox");
        openDown(depth);
    }
    // SkyDrive holds d1/.../d11; the root browser shows SkyDrive and the test taps down `depth`
    // levels. Gives the identifier of the folder shown.
    std::string openSkyDriveDown(int depth) {
        signInToSkyDrive();
        std::string parent = graph->rootId(), shownId = parent;
        for (int n = 1; n <= 11; ++n) {
            auto folder = graph->addFolder(parent, folderName(n));
            if (!folder.ok()) {
                ADD_FAILURE() << "cannot make " << folderName(n);
                return {};
            }
            parent = folder.value();
            if (n == depth) shownId = parent;
        }
        show("fromSkyDrive");
        openDown(depth);
        return shownId;
    }
    bool listed(const std::string& name) const {
        const auto names = rowNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    void closeAlerts() {
        while (ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(0));
    }
    template <typename T>
    std::shared_ptr<T> partOf(int row, int nth = 0) const {
        for (const auto& view : rowCell(row)->contentView()->subviews()) {
            if (auto part = std::dynamic_pointer_cast<T>(view); part && nth-- == 0) return part;
        }
        return nullptr;
    }
};

}  // namespace velt::testing
