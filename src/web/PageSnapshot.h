#pragma once

#include <cstdint>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/ui/Window.h"
#include "web/FileRegistry.h"
#include "web/PictureRegistry.h"

namespace velt::web {

// The part of a table the page shows, in the table's content coordinates.
struct TableViewport {
    double top = 0;
    double height = 0;
};

// The screen tree as the page draws it. It follows the UI layer's snapshot, with three changes for the
// browser: a table carries only the rows near what the page shows (a folder of 100,000 items would
// otherwise be megabytes per turn), a previewed file is named by a download id, never by its path, and
// a picture that carries its own bytes is named by a picture id ("picture" beside "image").
class PageSnapshot {
public:
    using Viewports = std::map<std::uint64_t, TableViewport>;

    PageSnapshot(FileRegistry& files, PictureRegistry& pictures, const Viewports& viewports)
        : m_files(files), m_pictures(pictures), m_viewports(viewports) {}

    nlohmann::json ofWindow(const platform::ui::Window& window) const;
    nlohmann::json ofView(const platform::ui::View& view) const;

    // Rows kept beyond each edge of the shown part, in heights of the shown part.
    static constexpr double kRowMargin = 1.5;

private:
    void describeTableRows(const platform::ui::View& table, nlohmann::json& out, nlohmann::json& children) const;
    void describePreview(nlohmann::json& out) const;
    void describePictures(const platform::ui::View& view, nlohmann::json& out) const;
    nlohmann::json describeItem(const platform::ui::UiObject& object, const platform::ui::View& host) const;
    // An image that carries its bytes is no resource the page could fetch by name: its name under `key`
    // gives way to a picture id under `pictureKey`.
    void namePicture(nlohmann::json& out, const char* key, const char* pictureKey, const platform::ui::Image& image) const;

    FileRegistry& m_files;
    PictureRegistry& m_pictures;
    const Viewports& m_viewports;
};

}  // namespace velt::web
