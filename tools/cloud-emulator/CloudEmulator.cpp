/*
 * Passes each request to the service mounted under its path and applies planned faults before and
 * after. A request is counted and logged, may trigger a waiting action, and may be failed or
 * damaged before the service sees it; the answer may then be replaced, and the general latency is
 * added last. Separate mutexes guard the mounts, the request records and the services that must
 * run one at a time. Waiting actions and services run without the mounts or records lock held.
 */
#include "cloud-emulator/CloudEmulator.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/foundation/Json.h"
#include "platform/net/Url.h"

namespace cloud_emulator {

namespace {

constexpr std::size_t kLatestRequestsKept = 16;

// Guards the list below, which every emulator in the process adds to and which no single
// emulator's own mutex could protect.
std::mutex unconditionedMutex;
std::vector<std::string> unconditionedInThisProcess;

// Flips one byte of an upload before the service reads it; false when the request carries no body
// (the byte is then flipped in the answer instead). The body file is the caller's scratch copy.
bool corruptRequestBody(EmulatorRequest& request, std::uint64_t at) {
    if (request.bodyFile.empty()) {
        if (request.body.empty()) return false;
        // A position past the end means the last byte: 100 in a body of 10 bytes flips index 9.
        // XOR with 0xFF inverts all eight bits, so the byte is sure to change.
        request.body[std::min<std::size_t>(at, request.body.size() - 1)] ^= 0xFF;
        return true;
    }
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(request.bodyFile, ec);
    if (ec || size == 0) return false;
    std::fstream file(request.bodyFile, std::ios::in | std::ios::out | std::ios::binary);
    const auto offset = static_cast<std::streamoff>(std::min(at, size - 1));
    char byte = 0;
    file.seekg(offset);
    file.get(byte);
    // Reading moved the position on by one, and a file stream needs a seek between reading and
    // writing.
    file.seekp(offset);
    file.put(static_cast<char>(byte ^ 0xFF));
    return static_cast<bool>(file);
}

}  // namespace

// Faults, waiting actions and the request log all use this text, so a pattern can match the query
// as well as the path.
std::string CloudEmulator::faultPath(const EmulatorRequest& request) {
    if (request.query.empty()) return request.path;
    return request.path + "?" + platform::net::buildQuery({request.query.begin(), request.query.end()});
}

CloudEmulator::CloudEmulator(std::filesystem::path root) : m_root(std::move(root)) {
    std::filesystem::create_directories(m_root);
}

// Trailing slashes are dropped first, so "/drive/" and "/drive" are the same mount and the later
// one replaces the earlier. A lone "/" is kept.
void CloudEmulator::mount(std::string prefix, std::shared_ptr<EmulatorService> service) {
    std::lock_guard lock(m_mountsMutex);
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    std::erase_if(m_mounts, [&prefix](const Mount& mount) { return mount.prefix == prefix; });
    m_mounts.push_back({std::move(prefix), std::move(service)});
}

std::filesystem::path CloudEmulator::serviceRoot(const std::string& name) const {
    const auto folder = m_root / name;
    std::filesystem::create_directories(folder);
    return folder;
}

// The longest matching prefix wins. It must end where a path part ends: "/drive" matches
// "/drive/files" but not "/drives". The caller must hold the mounts mutex, and the pointer is good
// only until the mounts change.
const CloudEmulator::Mount* CloudEmulator::findMount(const std::string& path) const {
    const Mount* best = nullptr;
    for (const auto& mount : m_mounts) {
        const auto& prefix = mount.prefix;
        const bool matches = path.compare(0, prefix.size(), prefix) == 0 &&
                             (path.size() == prefix.size() || path[prefix.size()] == '/' || path[prefix.size()] == '?');
        if (matches && (best == nullptr || prefix.size() > best->prefix.size())) best = &mount;
    }
    return best;
}

double CloudEmulator::holdBeforeServing(const EmulatorRequest& request) { return m_faults.takeHold(faultPath(request)); }

// Gives back only the response, so a delay or broken line recorded in the effects is lost to this
// caller.
EmulatorResponse CloudEmulator::handle(EmulatorRequest request) { return serve(std::move(request)).response; }

std::size_t CloudEmulator::requestCount() const {
    std::lock_guard lock(m_seenMutex);
    return m_requestCount;
}

std::vector<std::string> CloudEmulator::latestRequests() const {
    std::lock_guard lock(m_seenMutex);
    return {m_latestRequests.begin(), m_latestRequests.end()};
}

EmulatorAnswer CloudEmulator::serve(EmulatorRequest request) {
    EmulatorAnswer answer = serveWithoutLatency(std::move(request));
    // Adds to a delay that a fault has set: 2 seconds from the fault and 0.5 of latency make 2.5.
    // Nothing sleeps here.
    answer.effects.delaySeconds += m_latencySeconds;
    return answer;
}

// Each action runs once, before the first request with this method whose path or query contains
// the text. If several match, the one added first goes first.
void CloudEmulator::beforeNext(std::string method, std::string pathContains, std::function<void()> act) {
    std::lock_guard lock(m_seenMutex);
    m_before.push_back({std::move(method), std::move(pathContains), std::move(act)});
}

EmulatorAnswer CloudEmulator::serveWithoutLatency(EmulatorRequest request) {
    std::function<void()> before;
    {
        std::lock_guard lock(m_seenMutex);
        ++m_requestCount;
        m_latestRequests.push_back(request.method + " " + faultPath(request));
        // The seventeenth request pushes out the oldest, so sixteen remain.
        if (m_latestRequests.size() > kLatestRequestsKept) m_latestRequests.pop_front();
        const std::string path = faultPath(request);
        const auto found = std::find_if(m_before.begin(), m_before.end(), [&](const Before& b) {
            return b.method == request.method && path.find(b.pathContains) != std::string::npos;
        });
        if (found != m_before.end()) {
            before = std::move(found->act);
            m_before.erase(found);
        }
    }
    // Runs after the lock is released, because the action may itself send a request or add another
    // action, and the mutex cannot be locked twice by one thread.
    if (before) before();
    EmulatorAnswer answer;
    // A planned failure is returned without reaching the service. The same call also fills in the
    // effects used below.
    if (auto failure = m_faults.take(faultPath(request), answer.effects)) {
        answer.response = std::move(*failure);
        return answer;
    }
    // A line broken on the way there: the service never had the request.
    if (answer.effects.lineError) return answer;
    // Once the upload has been damaged, the position is cleared so that the answer is not damaged
    // as well.
    if (answer.effects.corruptAt && corruptRequestBody(request, *answer.effects.corruptAt))
        answer.effects.corruptAt.reset();
    // The service runs even when the answer is then dropped, cut or replaced: the request reached it,
    // only the way back failed, as on a real network.
    std::optional<Mount> mount;
    {
        std::lock_guard lock(m_mountsMutex);
        // The mount is copied, so the service can run after the lock is released even if another
        // thread replaces the mount meanwhile.
        if (const Mount* found = findMount(request.path)) mount = *found;
    }
    if (!mount) {
        answer.response = EmulatorResponse::json(
            404, nlohmann::json{{"error", "No emulated service at " + request.path}}.dump());
        return answer;
    }
    // With the mount "/drive", the path "/drive/files" becomes "/files". The prefix moves to
    // baseUrl, so the two together still give the full address.
    request.path = request.path.substr(mount->prefix.size());
    if (request.path.empty()) request.path = "/";
    request.baseUrl += mount->prefix;
    if (mount->service->servesConcurrently()) {
        answer.response = mount->service->handle(request);
    } else {
        // All services that cannot serve concurrently share this one mutex, so they also wait for
        // each other.
        std::lock_guard lock(m_serialMutex);
        answer.response = mount->service->handle(request);
    }
    if (!answer.response.unconditioned.empty()) {
        // The prefix was cut from the path above and is put back here, so the entry shows the path
        // as it was requested.
        const std::string seen = request.method + " " + mount->prefix + request.path + ": " + answer.response.unconditioned;
        {
            // The inner block releases this lock before the process-wide one is taken, so the two
            // are never held together.
            std::lock_guard lock(m_seenMutex);
            m_unconditioned.push_back(seen);
        }
        std::lock_guard lock(unconditionedMutex);
        unconditionedInThisProcess.push_back(seen);
    }
    if (answer.effects.replacement) answer.response = std::move(*answer.effects.replacement);
    return answer;
}

std::vector<std::string> CloudEmulator::unconditionedRequests() const {
    std::lock_guard lock(m_seenMutex);
    return m_unconditioned;
}

std::vector<std::string> CloudEmulator::unconditionedInProcess() {
    std::lock_guard lock(unconditionedMutex);
    return unconditionedInThisProcess;
}

}  // namespace cloud_emulator
