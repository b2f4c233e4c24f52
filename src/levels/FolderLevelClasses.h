#pragma once

// Makes the ten folder level screens known to the class registry by their class names, so that each
// list screen opens the next by the name its level row gives, and with them the add-folder popover a
// level may present.
void registerFolderLevelClasses();
