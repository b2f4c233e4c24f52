#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/AlertView.h"
#include "platform/zip/ZipProgress.h"
#include "state/ListedItem.h"

// Zips one local file or folder into "<name>.zip" beside it, behind a "Zipping files..." box whose
// Cancel stops the work; a failure, what a zip made leaves out, a file that grew while it was read, and
// an item kept beside the archive rather than replaced, are told in a box, as is an archive that took
// its name before a Cancel reached it. A screen may drop the worker at once: its box and pending
// step keep it alive.
class ZipContent : public platform::ui::AlertViewDelegate, public std::enable_shared_from_this<ZipContent> {
public:
    // An item of a zipped folder that has no content to zip, by its path below the folder.
    struct LeftOut {
        std::string entryName;
        platform::zip::LeftOutKind kind;
    };

    static std::shared_ptr<ZipContent> create() { return std::shared_ptr<ZipContent>(new ZipContent()); }
    // The progress box currently shown by a zip or a level screen's own work; none when no box shows.
    static std::shared_ptr<platform::ui::AlertView>& alertProgress();

    // `folderPath` is relative to Documents. Returns the outcome of this worker's previous zip.
    bool zipFileAtPathWithFileNameIsDiretory(const std::string& folderPath, const std::string& fileName, bool isDirectory);
    bool opertaionStatus() const { return m_opertaionStatus; }
    // The row the listing showed under the archive's name, "<name>.zip", if any: the one item the
    // archive may replace, while it is still that version (see placeArchive).
    void setArchiveAsListed(std::optional<ListedItem> listed) { m_archiveAsListed = std::move(listed); }
    // Told once whether the archive was written, after the box closed; a cancelled zip tells nothing.
    void setCompletion(std::function<void(bool written)> completion) { m_completion = std::move(completion); }

    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;

private:
    ZipContent() = default;
    void zipOperation();
    // What a zip run ended with, handed from the thread that wrote the archive to the main one.
    struct Ending {
        platform::foundation::Status result;
        std::vector<LeftOut> leftOut;
        std::vector<std::string> othersKeptAs;
        // Entry names of files that grew while they were read.
        std::vector<std::string> grew;
        std::string untoldRecord;
    };
    void zipFinished(const Ending& ending);

    std::string m_stringFolderName;
    std::string m_fileName;
    bool m_isDirectory = false;
    bool m_opertaionStatus = false;
    std::shared_ptr<platform::ui::AlertView> m_box;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::function<void(bool written)> m_completion;
    std::optional<ListedItem> m_archiveAsListed;
};
