#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "state/AppProtocols.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

class AppDelegate;

namespace platform::media {
class PhotoAlbum;
class PhotoLibrary;
struct PhotoLibraryError;
}  // namespace platform::media
namespace platform::ui {
class Toolbar;
}

// The photo screens live in their own namespace: the library's album is platform::media::PhotoAlbum,
// and this screen keeps the class name the root browser opens it by.
namespace photos {

// The albums of the photo library behind the local storage's "Photos" entry, each with its number of
// photos and videos; a tap opens the album's photos in the grid. On the iPad its toolbar names a new
// album; the camera button asks the container's camera. The root browser's navigation stack owns it.
class PhotoAlbum : public platform::ui::ViewController,
                   public platform::ui::TableViewDataSource,
                   public platform::ui::TableViewDelegate,
                   public platform::ui::PopoverControllerDelegate,
                   public SetChart {
public:
    static constexpr const char* kClassName = "PhotoAlbum";

    // Makes the class known by name, so the root browser can open it.
    static void registerClass();

    explicit PhotoAlbum(std::string nibName = kClassName);
    std::string className() const override { return kClassName; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) override { return true; }

    // A new album was made by the album prompt: list the albums again, without leaving the screen.
    void folderCreated(bool created) override;
    void openCamera();
    void addNewAlbum();
    void dismissPopOverViewHome();
    void popoverControllerDidDismissPopover(platform::ui::PopoverController& popover) override;
    void reloadTableView();

    int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView&,
                                                                               platform::ui::IndexPath path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath path) override;

    // What the rows show, in the library's order; for tests and the opener.
    const std::vector<std::shared_ptr<platform::media::PhotoAlbum>>& groups() const { return m_groups; }
    const std::vector<std::string>& numbers() const { return m_numbers; }
    const std::vector<std::string>& thumbnailsName() const { return m_thumbnailsName; }
    const std::shared_ptr<platform::ui::TableView>& albumTableView() const { return m_albumTableView; }
    const std::shared_ptr<platform::ui::PopoverController>& popOverController() const { return m_popOverController; }

private:
    void enumerateAlbums();
    void showLibraryError(const platform::media::PhotoLibraryError& error);
    // The album prompt refuses a name already taken by an album, whatever its case.
    void offerAlbumNamesAsTaken();

    AppDelegate* m_appObj = nullptr;
    std::vector<std::shared_ptr<platform::media::PhotoAlbum>> m_groups;
    std::vector<std::string> m_numbers;
    std::vector<std::string> m_thumbnailsName;
    std::shared_ptr<platform::media::PhotoLibrary> m_assetsLibrary;
    // Each enumeration gets a number; the answers of an older one (two appearances in quick
    // succession) are dropped instead of being added to the newer list.
    std::uint64_t m_enumeration = 0;
    std::shared_ptr<platform::ui::TableView> m_albumTableView;
    std::shared_ptr<platform::ui::Toolbar> m_iPadToolBar;
    std::shared_ptr<platform::ui::PopoverController> m_popOverController;
    platform::foundation::ObserverToken m_popoverClosing;
};

}  // namespace photos
