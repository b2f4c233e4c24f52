#pragma once

#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::media {

// The picker's screen: the pictures the person may choose from, by file name.
class ImagePickerView : public ui::View {
public:
    using ui::View::View;
    std::string kind() const override { return "ImagePicker"; }

    const std::vector<std::string>& pictureNames() const { return m_names; }
    void setPictureNames(std::vector<std::string> names) { m_names = std::move(names); }

    void describe(nlohmann::json& out) const override;

private:
    std::vector<std::string> m_names;
};

}  // namespace platform::media
