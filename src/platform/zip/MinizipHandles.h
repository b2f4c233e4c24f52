#pragma once

#include <memory>
#include <type_traits>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace platform::zip {

struct UnzipCloser {
    void operator()(unzFile file) const { unzClose(file); }
};

// An archive open for reading, closed when dropped.
using UnzipHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, UnzipCloser>;

}  // namespace platform::zip
