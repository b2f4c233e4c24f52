#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::foundation {

// The object a notification carries: none, a text, a number, or an object compared by identity.
class NotificationObject {
public:
    NotificationObject() = default;
    NotificationObject(std::string text) : m_value(std::move(text)) {}
    NotificationObject(const char* text) : m_value(std::string(text)) {}
    NotificationObject(double number) : m_value(number) {}
    static NotificationObject identity(const void* object) {
        NotificationObject o;
        o.m_value = Identity{object};
        return o;
    }

    bool isNone() const { return m_value.index() == 0; }
    bool isText() const { return m_value.index() == 1; }
    bool isNumber() const { return m_value.index() == 2; }
    bool isIdentity() const { return m_value.index() == 3; }
    const std::string& text() const;
    double number() const;
    const void* identityPointer() const;

    bool operator==(const NotificationObject& other) const { return m_value == other.m_value; }

private:
    struct Identity {
        const void* pointer;
        bool operator==(const Identity&) const = default;
    };
    std::variant<std::monostate, std::string, double, Identity> m_value;
};

struct Notification {
    std::string name;
    NotificationObject object;
};

class NotificationCenter;

// Unregisters its one registration when destroyed.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(std::weak_ptr<NotificationCenter> center, std::uint64_t id) : m_center(std::move(center)), m_id(id) {}
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ~ObserverToken();
    void reset();

private:
    std::weak_ptr<NotificationCenter> m_center;
    std::uint64_t m_id = 0;
};

// Broadcasts by name, delivered synchronously on the posting (main) thread in registration order.
// Registering the same observer twice delivers twice, as the platform did; addObserverOnce is the
// idempotent form for screens that re-register on every appearance.
class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    static std::shared_ptr<NotificationCenter> sharedDefaultCenter();
    static void setDefaultCenter(std::shared_ptr<NotificationCenter> center);

    // `observer` is an identity used for removal; `filter`, when not none, must equal the posted object.
    void addObserver(const void* observer, std::string name, Handler handler, NotificationObject filter = {});
    // Replaces an earlier registration of the same observer, name and filter instead of adding one.
    void addObserverOnce(const void* observer, std::string name, Handler handler, NotificationObject filter = {});
    // Delivers only while `observer` is alive; removal goes by its address.
    template <typename T>
    void addWeakObserver(const std::shared_ptr<T>& observer, std::string name,
                         std::function<void(T&, const Notification&)> handler, NotificationObject filter = {}) {
        std::weak_ptr<T> weak = observer;
        addObserver(observer.get(), std::move(name),
                    [weak, handler = std::move(handler)](const Notification& n) {
                        if (auto strong = weak.lock()) handler(*strong, n);
                    },
                    std::move(filter));
    }
    [[nodiscard]] ObserverToken observe(std::string name, Handler handler, NotificationObject filter = {});

    void removeObserver(const void* observer, const std::string& name);
    void removeObserver(const void* observer);

    void post(const std::string& name, NotificationObject object = {});

    std::size_t registrationCount(const void* observer, const std::string& name) const;

private:
    friend class ObserverToken;
    struct Registration {
        std::uint64_t id;
        const void* observer;
        std::string name;
        NotificationObject filter;
        std::shared_ptr<Handler> handler;
    };
    std::uint64_t add(const void* observer, std::string name, Handler handler, NotificationObject filter);
    void removeById(std::uint64_t id);

    std::vector<Registration> m_registrations;
    std::uint64_t m_nextId = 1;
};

}  // namespace platform::foundation
