/*
 * Keeps the preview in step with its data source: appearing, or changing the index once the view
 * is loaded, runs reloadData, which asks for the item count and then the item.
 */
#include "platform/media/PreviewController.h"

#include <algorithm>

namespace platform::media {

PreviewController::PreviewController() : m_previewView(std::make_shared<PreviewView>()) {}

void PreviewController::loadView() { setView(m_previewView); }

void PreviewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    reloadData();
}

void PreviewController::setCurrentPreviewItemIndex(int index) {
    m_index = index;
    if (isViewLoaded()) reloadData();
}

void PreviewController::reloadData() {
    // Cleared first, so a vanished source or a count of zero leaves no old file showing.
    m_path.reset();
    m_previewView->setFilePath({});
    auto source = m_dataSource.lock();
    if (!source) return;
    const int count = source->numberOfPreviewItemsInPreviewController(*this);
    if (count <= 0) return;
    // With 3 items, index 7 becomes 2 and stays so.
    m_index = std::clamp(m_index, 0, count - 1);
    m_path = source->previewControllerPreviewItemAtIndex(*this, m_index);
    m_previewView->setFilePath(*m_path);
}

}  // namespace platform::media
