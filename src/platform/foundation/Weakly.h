#pragma once

#include <memory>
#include <utility>

namespace platform::foundation {

// A callable that calls `method` on `self` while it lives and does nothing once it is gone, for
// callbacks that may outlive their object (requests, loop posts, gesture targets).
template <typename T, typename... Args>
auto weakly(const std::shared_ptr<T>& self, void (T::*method)(Args...)) {
    return [weak = std::weak_ptr<T>(self), method](Args... args) {
        if (auto strong = weak.lock()) (strong.get()->*method)(std::forward<Args>(args)...);
    };
}

}  // namespace platform::foundation
