#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::net {

namespace detail {

template <typename Signature>
struct Abandonable;

template <typename... Args>
struct Abandonable<void(Args...)> {
    struct State {
        State(std::function<void(Args...)> handler, std::function<void()> abandoned)
            : handler(std::move(handler)), abandoned(std::move(abandoned)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() {
            if (abandoned) abandoned();
        }
        std::function<void(Args...)> handler;
        std::function<void()> abandoned;
    };

    static std::function<void(Args...)> wrap(std::function<void(Args...)> handler, std::function<void()> abandoned) {
        auto state = std::make_shared<State>(std::move(handler), std::move(abandoned));
        return [state](Args... args) {
            state->abandoned = {};
            if (state->handler) state->handler(std::forward<Args>(args)...);
        };
    }
};

}  // namespace detail

// A request's answer handler that notices when it is dropped without having run: the run loop
// discarded the task that would have called it (the program is ending), or the request was
// cancelled. `abandoned` runs then, once, so that whoever keeps state for the request (its delegate,
// its record) lets go of it: nothing is left holding what can never be answered. Copies share one
// state; `abandoned` must not keep its owner alive (capture it weakly).
template <typename Signature>
std::function<Signature> abandonable(std::type_identity_t<std::function<Signature>> handler,
                                     std::function<void()> abandoned) {
    return detail::Abandonable<Signature>::wrap(std::move(handler), std::move(abandoned));
}

}  // namespace platform::net
