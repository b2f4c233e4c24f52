/*
 * Adds the previewed file's path to the base view's JSON description.
 */
#include "platform/media/PreviewView.h"

#include "platform/foundation/Json.h"

namespace platform::media {

void PreviewView::describe(nlohmann::json& out) const {
    ui::View::describe(out);
    out["filePath"] = m_filePath.string();
}

}  // namespace platform::media
