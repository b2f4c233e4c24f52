#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"

// The names of the two scratch folders under Documents: "TempFilesFolder" (downloads for preview,
// relays between clouds) and "TempFolder" (the transfer destination screen's scratch). A folder there is
// the program's only by its record (ScratchFolder::isOwnRoot); the person may have an item so named.
bool isScratchFolderName(const std::string& name);

// One operation's own scratch space: a fresh subfolder of a scratch folder that nothing else writes
// to and no sweep removes while this object lives; the operation's end (this object's destruction)
// removes it with everything inside. Main run loop only.
class ScratchFolder {
public:
    enum class Kind { TempFilesFolder, TempFolder };

    // Creates Documents/<kind>/<fresh name>/; an Error when it cannot be made.
    static platform::foundation::Result<std::shared_ptr<ScratchFolder>> create(Kind kind = Kind::TempFilesFolder);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // A path for `name` inside this folder, refused when the name is not one safe component.
    platform::foundation::Result<std::filesystem::path> child(const std::string& name) const;
    // Removes the file at `file` in this folder once the operation is done with it (a path elsewhere is
    // left alone).
    void removeChild(const std::filesystem::path& file) const;
    // A cloud item's title as the name of its copy here: a "/" or "\", which a cloud title may hold and
    // a file name may not, becomes "_"; the rest stays as it is (child() still refuses what is unsafe).
    static std::string localCopyName(const std::string& title);

    // Where the scratch folder of `kind` lies: Documents/<kind> while that name is free or holds the
    // folder the program made there; the program's Library while an item of the person's holds it.
    static std::filesystem::path root(Kind kind);
    // Whether the item `name` at the top of Documents is a scratch folder the program made there, by the
    // record of its identity kept as it was made: listings and pickers leave that one out, and only it.
    static bool isOwnRoot(const std::string& name);
    // Keeps both scratch folders from the sweep for as long as `reader` lives: a screen that shows a
    // file of theirs (the preview) reads it while it is up, not only as it opens, and a list screen
    // beneath it may list again and sweep meanwhile.
    static void keepWhileAlive(std::weak_ptr<const void> reader);
    // True while any operation owns scratch space or a screen kept by keepWhileAlive() is alive.
    static bool isBusy();
    // Moves the complete download `file` to TempFilesFolder/<name>, where the preview service shows
    // it, over what an earlier preview left under that name (the program's own, never listed).
    // Answers where it now lies.
    static platform::foundation::Result<std::filesystem::path> placeForPreview(const std::filesystem::path& file,
                                                                               const std::string& name);
    // Removes both scratch folders with what is left in them (earlier runs, finished previews), but
    // only while nothing owns scratch space, so that a relay or download in progress and a preview
    // still shown never lose their files; and in Documents only the folder the program made there, by
    // its record: an item of the person's under the name stays. Called at launch and when a list
    // screen appears.
    static void sweepUnowned();

private:
    explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};
