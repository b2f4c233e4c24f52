#pragma once

#include <string>
#include <vector>

// What the transfer destination screen hears from a Google Drive folder or file-list upload: exactly
// once per job, a cancel included. `notUploaded` names every file that did not arrive (relative to
// the uploaded folder, or as listed), so that a move deletes only the sources that are confirmed.
class fileUploadedOnGoogleDrive {
public:
    virtual ~fileUploadedOnGoogleDrive() = default;
    virtual void folderUploadedSuessfully(bool /*succeeded*/, const std::vector<std::string>& /*notUploaded*/) {}
    // With success the text is the upload's operation name, otherwise empty.
    virtual void fileUploadedSuccessfullyWithOpration(bool /*succeeded*/, const std::string& /*operationName*/,
                                                     const std::vector<std::string>& /*notUploaded*/) {}
};
