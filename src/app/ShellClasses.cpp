/*
 * Ties class names to the code that builds them, so it has to run before a screen is made by name.
 * The folder level and photo classes each come in through one group call.
 */
#include "app/ShellClasses.h"

#include "actions/AccessoryScreen.h"
#include "app/AddDropBox.h"
#include "app/LeftViewController.h"
#include "app/ViewController.h"
#include "app/iPhoneCloudScreen.h"
#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "browser/RightViewController.h"
#include "levels/FolderLevelClasses.h"
#include "transfer/FolderCopyScreen.h"
#include "photos/PhotoClasses.h"

void registerShellClasses() {
    AppDelegate::registerClass();
    // The container's factory is given here: each call builds a new instance from the nib name it
    // receives.
    ControllerClasses::registerClass(ViewController::kClassName, [](const std::string& nibName) {
        return std::make_shared<ViewController>(nibName);
    });
    LeftViewController::registerClass();
    iPhoneCloudScreen::registerClass();
    RightViewController::registerClass();
    AccessoryScreen::registerClass();
    FolderCopyScreen::registerClass();
    registerFolderLevelClasses();
    AddDropBox::registerClass();
    registerPhotoClasses();
}
