#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/View.h"

namespace platform::media {
class PhotoAsset;
}
namespace platform::ui {
class Button;
class Image;
class ImageView;
class Label;
}  // namespace platform::ui

namespace photos {

class ClubView;

// Told when the person touches a tile.
class ThumbSelected {
public:
    virtual ~ThumbSelected() = default;
    virtual void thumbClickAction(ClubView& /*tile*/) {}
};

// One square tile of the photo grid: the thumbnail, the check mark of a marked photo and a caption.
// The grid's scroll view owns it; the tile knows the grid only weakly.
class ClubView : public platform::ui::View {
public:
    static constexpr const char* kClassName = "ClubView";
    static std::string nibName() { return kClassName; }
    // Makes the class known to interface files, which is how its one file builds it.
    static void registerClass();
    // The tile's interface file, read once for a whole grid of tiles.
    static platform::foundation::Result<platform::ui::InterfaceFile> interfaceFile();
    // A tile from its interface file, with its parts in place.
    static platform::foundation::Result<std::shared_ptr<ClubView>> loadView(const platform::ui::InterfaceFile& file);
    static platform::foundation::Result<std::shared_ptr<ClubView>> loadView();

    const std::shared_ptr<platform::ui::ImageView>& clubImg() const { return m_clubImg; }
    const std::shared_ptr<platform::ui::Button>& btn() const { return m_btn; }
    const std::shared_ptr<platform::ui::Label>& nameLbl() const { return m_nameLbl; }
    const std::shared_ptr<platform::media::PhotoAsset>& asset() const { return m_asset; }
    void setDelegate(std::weak_ptr<ThumbSelected> delegate) { m_delegate = std::move(delegate); }

    // Keeps the photo; its picture is drawn once setThumbnail brings it, so that a tile far off screen
    // never costs a decode.
    void setImageView(std::shared_ptr<platform::media::PhotoAsset> asset);
    void setThumbnail(const platform::ui::Image& thumbnail);
    bool hasThumbnail() const;
    void setLabelName(const std::string& text);
    // Draws the tile marked (dimmed, check mark shown) or not.
    void setMarked(bool marked);
    bool isMarked() const;

    void touchesBegan(const std::vector<platform::ui::Touch>& touches) override;

private:
    void tapped();

    std::shared_ptr<platform::ui::ImageView> m_clubImg;
    std::shared_ptr<platform::ui::Button> m_btn;
    std::shared_ptr<platform::ui::Label> m_nameLbl;
    std::shared_ptr<platform::media::PhotoAsset> m_asset;
    std::weak_ptr<ThumbSelected> m_delegate;
};

}  // namespace photos
