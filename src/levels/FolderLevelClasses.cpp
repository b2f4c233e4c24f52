/*
 * Fills the class registry with one factory per folder level, keyed by the class name in that
 * level's row, so that a screen can be created from its name alone. A level can be opened by name
 * only after this has run.
 */
#include "levels/FolderLevelClasses.h"

#include "state/ControllerClasses.h"
#include "levels/FolderItemList.h"
#include "levels/SubFolderFiles.h"
#include "levels/InSideFolderScreen.h"
#include "levels/suFolderScreenFour.h"
#include "levels/FifthSubFolderScreen.h"
#include "levels/SixSubFolder.h"
#include "levels/SeventhSubFolder.h"
#include "levels/EighthSubFolder.h"
#include "levels/NinthSubFolderScreen.h"
#include "levels/FinalInnerFolder.h"
#include "levels/SubFolderAndFilesPopUp.h"

namespace {

template <typename Screen>
void registerLevel(levels::LevelId id) {
    // The factory ignores the name it is given, since Screen already fixes the type, and makes a
    // new screen at each call.
    ControllerClasses::registerClass(std::string(levels::levelRow(id).className), [](const std::string&) {
        return std::static_pointer_cast<platform::ui::ViewController>(Screen::create());
    });
}

}  // namespace

void registerFolderLevelClasses() {
    // Pair each class with the row its own constructor uses; a swapped pair would open another
    // level's screen.
    registerLevel<FolderItemList>(levels::LevelId::L1);
    registerLevel<SubFolderFiles>(levels::LevelId::L2);
    registerLevel<InSideFolderScreen>(levels::LevelId::L3);
    registerLevel<suFolderScreenFour>(levels::LevelId::L4);
    registerLevel<FifthSubFolderScreen>(levels::LevelId::L5);
    registerLevel<SixSubFolder>(levels::LevelId::L6);
    registerLevel<SeventhSubFolder>(levels::LevelId::L7);
    registerLevel<EighthSubFolder>(levels::LevelId::L8);
    registerLevel<NinthSubFolderScreen>(levels::LevelId::L9);
    registerLevel<FinalInnerFolder>(levels::LevelId::L10);
    SubFolderAndFilesPopUp::registerClass();
}
