#pragma once

#include "state/ItemRecord.h"

// The answer of a Google Drive folder listing: `failed` with no rows, or the rows.
class googleDriveFolderContent {
public:
    virtual ~googleDriveFolderContent() = default;
    virtual void googleDriveFolderContentLoadedWithErrorWithArray(bool /*failed*/, const ItemRecordList& /*records*/) {}
};
