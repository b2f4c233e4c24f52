#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/media/PreviewView.h"
#include "platform/ui/ViewController.h"

namespace platform::media {

class PreviewController;

class PreviewControllerDataSource {
public:
    virtual ~PreviewControllerDataSource() = default;
    virtual int numberOfPreviewItemsInPreviewController(PreviewController& controller) = 0;
    virtual std::filesystem::path previewControllerPreviewItemAtIndex(PreviewController& controller, int index) = 0;
};

// The file preview screen. It asks its data source for the item when it comes on screen and shows
// that file; the data source is not kept alive by the preview.
class PreviewController : public ui::ViewController {
public:
    PreviewController();
    std::string className() const override { return "PreviewController"; }

    void setDataSource(std::weak_ptr<PreviewControllerDataSource> dataSource) { m_dataSource = std::move(dataSource); }
    std::shared_ptr<PreviewControllerDataSource> dataSource() const { return m_dataSource.lock(); }

    int currentPreviewItemIndex() const { return m_index; }
    void setCurrentPreviewItemIndex(int index);
    // The file shown, once the screen has asked for it; none while there is no item to show.
    const std::optional<std::filesystem::path>& previewedPath() const { return m_path; }
    // Asks the data source again, as the platform did when told its items changed.
    void reloadData();

    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    std::weak_ptr<PreviewControllerDataSource> m_dataSource;
    std::shared_ptr<PreviewView> m_previewView;
    int m_index = 0;
    std::optional<std::filesystem::path> m_path;
};

}  // namespace platform::media
