/*
 * Adds the picture names to the base view's JSON description, as an array.
 */
#include "platform/media/ImagePickerView.h"

#include "platform/foundation/Json.h"

namespace platform::media {

void ImagePickerView::describe(nlohmann::json& out) const {
    ui::View::describe(out);
    out["pictures"] = m_names;
}

}  // namespace platform::media
