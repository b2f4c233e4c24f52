#pragma once

class RenamingContent;

// What a screen hears from a rename: one call once the item carries its new name, or one when the
// item was no longer the one listed (nothing was renamed; the folder wants listing again). Other
// failures are shown by the worker itself. Every rename that ends without one (its prompt cancelled,
// the name refused, the request failed) also ends with renameEndedWithoutRename, so that a screen
// waiting on the prompt may take the next one.
class RenamingContentDelegate {
public:
    virtual ~RenamingContentDelegate() = default;
    virtual void fileRenamedSuccessfully() = 0;
    virtual void renamedItemChangedSinceListed() {}
    virtual void renameEndedWithoutRename() {}
};
