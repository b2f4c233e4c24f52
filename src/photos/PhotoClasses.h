#pragma once

// Makes the photo album list known by class name (the root browser's "Photos" entry opens it that way)
// and the grid's tile known to interface files.
void registerPhotoClasses();
