#pragma once

#include "platform/foundation/Json.h"
#include "platform/ui/Window.h"
#include "web/FileRegistry.h"
#include "web/PictureRegistry.h"

namespace velt::web {

// The screen tree as the page draws it. It follows the UI layer's snapshot, with two changes for the
// browser: a previewed file is named by a download id, never by its path, and a picture that carries its
// own bytes is named by a picture id ("picture" beside "image"). A table carries the cells it holds (the
// rows around its content offset, which the page's scroll actions move) and its whole content size.
class PageSnapshot {
public:
    PageSnapshot(FileRegistry& files, PictureRegistry& pictures) : m_files(files), m_pictures(pictures) {}

    nlohmann::json ofWindow(const platform::ui::Window& window) const;
    nlohmann::json ofView(const platform::ui::View& view) const;

private:
    void describePreview(nlohmann::json& out) const;
    void describePictures(const platform::ui::View& view, nlohmann::json& out) const;
    nlohmann::json describeItem(const platform::ui::UiObject& object, const platform::ui::View& host) const;
    // An image that carries its bytes is no resource the page could fetch by name: its name under `key`
    // gives way to a picture id under `pictureKey`.
    void namePicture(nlohmann::json& out, const char* key, const char* pictureKey, const platform::ui::Image& image) const;

    FileRegistry& m_files;
    PictureRegistry& m_pictures;
};

}  // namespace velt::web
