#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/InterfaceLoader.h"

namespace photos {

// Loads the one view of class T from the interface file named after the class (T::nibName()). A file
// without such a view is the error "WrongNibFormat", which names the file and the class, so a broken
// resource shows up as a readable failure rather than a missing tile.
template <typename T>
platform::foundation::Result<std::shared_ptr<T>> loadViewFromNib(platform::ui::InterfaceOwner* owner = nullptr) {
    const std::string name = T::nibName();
    auto view = platform::ui::InterfaceLoader::loadFirstOfClass<T>(name, owner);
    if (view || view.error().domain != "WrongNibFormat") return view;
    return platform::foundation::Error{"WrongNibFormat", view.error().code,
                                       "Nib for '" + name + "' must contain one TableViewCell, and its class must be '" +
                                           std::string(T::kClassName) + "'"};
}

}  // namespace photos
