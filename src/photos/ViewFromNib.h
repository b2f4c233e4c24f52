#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/InterfaceFile.h"

namespace photos {

// Loads the one view of class T from the interface file named after the class (T::nibName()). A file
// without such a view is the error "WrongNibFormat", which names the file and the class, so a broken
// resource shows up as a readable failure rather than a missing tile. The file read once builds any
// number of views.
template <typename T>
platform::foundation::Result<std::shared_ptr<T>> loadViewFromNib(const platform::ui::InterfaceFile& file,
                                                                 platform::ui::InterfaceOwner* owner = nullptr) {
    auto view = file.buildFirstOfClass<T>(owner);
    if (view || view.error().domain != "WrongNibFormat") return view;
    return platform::foundation::Error{"WrongNibFormat", view.error().code,
                                       "Nib for '" + T::nibName() + "' must contain one TableViewCell, and its class must be '" +
                                           std::string(T::kClassName) + "'"};
}

// The same, reading the file for this one view.
template <typename T>
platform::foundation::Result<std::shared_ptr<T>> loadViewFromNib(platform::ui::InterfaceOwner* owner = nullptr) {
    auto file = platform::ui::InterfaceFile::read(T::nibName());
    if (!file) return file.error();
    return loadViewFromNib<T>(file.value(), owner);
}

}  // namespace photos
