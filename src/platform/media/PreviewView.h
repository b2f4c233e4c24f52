#pragma once

#include <filesystem>

#include "platform/ui/View.h"

namespace platform::media {

// What the preview screen shows: one file, which the page draws (or offers) by its path.
class PreviewView : public ui::View {
public:
    using ui::View::View;
    std::string kind() const override { return "Preview"; }

    const std::filesystem::path& filePath() const { return m_filePath; }
    void setFilePath(std::filesystem::path path) { m_filePath = std::move(path); }

    void describe(nlohmann::json& out) const override;

private:
    std::filesystem::path m_filePath;
};

}  // namespace platform::media
