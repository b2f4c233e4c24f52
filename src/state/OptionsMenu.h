#pragma once

#include <string>

// The accounts and options menu ("AddDropBox") as screens below the shell open it by class name, with
// its mode chosen before its view loads: the photo album list names a new album with it, the folder
// screens' toolbars make a new folder with it, without linking the shell.
class OptionsMenu {
public:
    static constexpr const char* kClassName = "AddDropBox";
    static constexpr const char* kAddPhotoAlbumMode = "AddPhotoAlbum";

    virtual ~OptionsMenu() = default;
    virtual void setStringToSetScreen(std::string mode) = 0;
    virtual void setIsCreatingAlbum(bool value) = 0;
};
