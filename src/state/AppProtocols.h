#pragma once

#include <string>

// The small protocols that type the state object's delegate properties. Every operation is optional,
// so each has an empty body that an adopter overrides as it needs.

// Services the root container offers every screen: preview, camera, and the cloud sign-ins.
class PushPage {
public:
    virtual ~PushPage() = default;
    virtual void pushForQuickLook() {}
    virtual void openCamera() {}
    virtual void skyDriveLogin() {}
    virtual void googleDriveLogin() {}
    virtual void logoutGoogleDrive() {}
};

// The iPhone edit-mode switch of the root container.
class editButtonOperationOniPhone {
public:
    virtual ~editButtonOperationOniPhone() = default;
    virtual void editButtonPressed() {}
    virtual void changeBooleanValues() {}
};

// The owner of the iPad sync counter (the storage menu).
class updateSyncLabel {
public:
    virtual ~updateSyncLabel() = default;
    virtual void updateSyncLabelCounter(int /*count*/) {}
};

// Told when a Dropbox link has completed (the iPhone clouds screen).
class dropboxLogin {
public:
    virtual ~dropboxLogin() = default;
    virtual void dropboxLoginSuccessfully() {}
};

// Told when a photo album was created (the photo album screen).
class SetChart {
public:
    virtual ~SetChart() = default;
    virtual void folderCreated(bool /*created*/) {}
};


// The screen that shows a chooser over itself (the iPhone panel laid over a list, the iPad file
// actions popover): asked to take it away when the chooser's own Cancel is pressed or its action has
// handed over to another screen or removed the file it was opened for.
class PanelHolder {
public:
    virtual ~PanelHolder() = default;
    virtual void closePanel() {}
};
