#pragma once

class RenamingContent;

// What a screen hears from a rename: one call once the item carries its new name. Failures are shown
// by the worker itself and end the rename without a call.
class RenamingContentDelegate {
public:
    virtual ~RenamingContentDelegate() = default;
    virtual void fileRenamedSuccessfully() = 0;
};
