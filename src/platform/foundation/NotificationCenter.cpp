/*
 * Keeps registrations in a vector and calls those whose name and filter match a post, in the order
 * they were added. Each registration has its own id, by which an ObserverToken removes it and post
 * checks that it is still there. A token holds its center weakly, so either may go first. Nothing
 * here locks, so calls must stay on one thread.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <utility>

namespace platform::foundation {

namespace {
std::shared_ptr<NotificationCenter>& defaultCenterSlot() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* center = new std::shared_ptr<NotificationCenter>();
    return *center;
}

const std::string& emptyText() {
    static const std::string empty;
    return empty;
}
}  // namespace

const std::string& NotificationObject::text() const {
    if (const auto* t = std::get_if<std::string>(&m_value)) return *t;
    return emptyText();
}

double NotificationObject::number() const {
    if (const auto* n = std::get_if<double>(&m_value)) return *n;
    return 0.0;
}

const void* NotificationObject::identityPointer() const {
    if (const auto* i = std::get_if<Identity>(&m_value)) return i->pointer;
    return nullptr;
}

// The source is left with id 0, which no registration has since ids start at 1, so its destructor
// removes nothing.
ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_center(std::move(other.m_center)), m_id(std::exchange(other.m_id, 0)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        // Ends the registration held so far, which would otherwise stay with no token left to
        // remove it.
        reset();
        m_center = std::move(other.m_center);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ObserverToken::~ObserverToken() { reset(); }

void ObserverToken::reset() {
    if (m_id == 0) return;
    // When the center is already gone, its registrations went with it and nothing is left to
    // remove.
    if (auto center = m_center.lock()) center->removeById(m_id);
    m_id = 0;
    m_center.reset();
}

// The reference holds no ownership: it lasts only until setDefaultCenter replaces the center and
// the last shared owner lets go.
NotificationCenter& NotificationCenter::defaultCenter() { return *sharedDefaultCenter(); }

std::shared_ptr<NotificationCenter> NotificationCenter::sharedDefaultCenter() {
    auto& center = defaultCenterSlot();
    // Also makes a new center after setDefaultCenter has been given null.
    if (!center) center = std::make_shared<NotificationCenter>();
    return center;
}

void NotificationCenter::setDefaultCenter(std::shared_ptr<NotificationCenter> center) {
    defaultCenterSlot() = std::move(center);
}

std::uint64_t NotificationCenter::add(const void* observer, std::string name, Handler handler,
                                      NotificationObject filter) {
    const auto id = m_nextId++;
    m_registrations.push_back(
        {id, observer, std::move(name), std::move(filter), std::make_shared<Handler>(std::move(handler))});
    return id;
}

void NotificationCenter::addObserver(const void* observer, std::string name, Handler handler,
                                     NotificationObject filter) {
    add(observer, std::move(name), std::move(handler), std::move(filter));
}

void NotificationCenter::addObserverOnce(const void* observer, std::string name, Handler handler,
                                         NotificationObject filter) {
    // Handlers are not compared, so the new one takes over. It goes to the end, behind observers
    // registered in the meantime.
    std::erase_if(m_registrations, [&](const Registration& r) {
        return r.observer == observer && r.name == name && r.filter == filter;
    });
    add(observer, std::move(name), std::move(handler), std::move(filter));
}

ObserverToken NotificationCenter::observe(std::string name, Handler handler, NotificationObject filter) {
    const auto id = add(nullptr, std::move(name), std::move(handler), std::move(filter));
    // The center must be owned by a shared_ptr; otherwise weak_from_this is empty and the token
    // could not remove anything.
    return ObserverToken(weak_from_this(), id);
}

// Registrations made by observe have a null observer. The check for null keeps a call with a null
// pointer from removing them all; they go by their token's id.
void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::erase_if(m_registrations,
                  [&](const Registration& r) { return r.observer == observer && r.observer && r.name == name; });
}

void NotificationCenter::removeObserver(const void* observer) {
    std::erase_if(m_registrations, [&](const Registration& r) { return r.observer == observer && r.observer; });
}

void NotificationCenter::removeById(std::uint64_t id) {
    std::erase_if(m_registrations, [&](const Registration& r) { return r.id == id; });
}

void NotificationCenter::post(const std::string& name, NotificationObject object) {
    // Deliver to the registrations present at the time of posting; one removed by an earlier handler
    // of this same post is skipped, so a screen torn down mid-post is never reached.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> targets;
    for (const auto& r : m_registrations) {
        if (r.name != name) continue;
        // A filter must match in type and value: "a" lets through a post carrying "a", but not one
        // carrying "b" or nothing.
        if (!r.filter.isNone() && !(r.filter == object)) continue;
        // Sharing the handler keeps it alive through its call even if it removes its own
        // registration. The separate list also stays valid when handlers add or remove
        // registrations.
        targets.emplace_back(r.id, r.handler);
    }
    // Holds its own copy of the name, as a handler may change or destroy the string the caller
    // passed.
    const Notification notification{name, std::move(object)};
    for (const auto& [id, handler] : targets) {
        const bool stillRegistered = std::any_of(m_registrations.begin(), m_registrations.end(),
                                                 [id = id](const Registration& r) { return r.id == id; });
        // A handler that posts again has that inner post delivered in full before the next target
        // here is called.
        if (stillRegistered) (*handler)(notification);
    }
}

std::size_t NotificationCenter::registrationCount(const void* observer, const std::string& name) const {
    // Filters are not looked at, so registrations differing only in their filter each count.
    return static_cast<std::size_t>(std::count_if(m_registrations.begin(), m_registrations.end(), [&](const Registration& r) {
        return r.observer == observer && r.name == name;
    }));
}

}  // namespace platform::foundation
