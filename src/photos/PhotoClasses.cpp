/*
 * Registers the album list screen and the grid tile by class name.
 */
#include "photos/PhotoClasses.h"

#include "photos/ClubView.h"
#include "photos/PhotoAlbum.h"

void registerPhotoClasses() {
    photos::PhotoAlbum::registerClass();
    photos::ClubView::registerClass();
}
