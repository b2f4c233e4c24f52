#pragma once

#include <optional>
#include <string>

#include "state/Storage.h"

// What the person reads of a replace that did not go as agreed, one sentence each, from the item's
// name and where it lies. The run's answer, a Cancel's and the next start's use the same words.

// The item agreed to be replaced is no longer the one listed: "This file was changed on Dropbox after
// the folder was listed, so it was not replaced."
std::string replaceRefusedText(bool isFolder, Storage storage);
// The same of one item of a run, named first: '"alpha": This folder was changed on SkyDrive after ...'
std::string namedReplaceRefusedText(const std::string& name, bool isFolder, Storage storage);
// Where the old item kept beside the name is: `keptAs`, the name of its own it was given, or, when it
// could not be given one, why not (its scratch name is the program's, so it is never shown).
struct KeptOld {
    std::string keptAs;
    std::string unnamedBecause;
};
// The old item, the one listed, was kept, as another item took its name or it was saved over meanwhile:
// '"B" on Dropbox was changed or taken by another item meanwhile, so the old one was kept beside it as "B (old)".'
std::string oldKeptAsideText(const std::string& name, const KeptOld& kept, Storage storage);
// The new folder took the name, but the old one held what another device saved in it after the listing:
// '"B" on Dropbox was replaced, but the old one held what was saved in it after it was listed, so it was kept as "B (old)".'
// On the device the old folder's listed content is gone, and what is kept holds only what came later:
// '"B" on this device was replaced; of the old one, only what was saved in it after it was listed was kept as "B (old)".'
std::string oldKeptNewerText(const std::string& name, const KeptOld& kept, Storage storage);
// A Cancel came before the new item stood under the name: the old one stands there again as it was.
std::string oldPutBackText(const std::string& name);
// The new device item held what another device, app or the person saved in it meanwhile (or what its
// record does not know): only what the replace wrote was taken out of it, and it stands as `name` with
// the rest, `left` naming that.
std::string newKeptText(const std::string& name, bool isFolder, const std::string& left);
// The new folder kept (also) for items where the copy was writing when it was stopped, before the
// service answered: neither their content nor anything else tells them for the copy's own, so they
// stay, `files` naming them: '"B" also holds what could not be told apart from what was being copied
// when the copy was stopped, which stays there ("B/a.txt").'
std::string cutOffKeptText(const std::string& name, bool also, const std::string& files);
// A Cancel came once the new item stood whole under the name and the old one was gone.
std::string alreadyReplacedText(const std::string& name);
// A Cancel of a move came while its replace finished: the source was not removed.
std::string cancelledMoveKeptSourceText(const std::string& name, Storage from);
