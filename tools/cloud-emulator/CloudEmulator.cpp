#include "cloud-emulator/CloudEmulator.h"

#include <nlohmann/json.hpp>

namespace cloud_emulator {

CloudEmulator::CloudEmulator(std::filesystem::path root) : m_root(std::move(root)) {
    std::filesystem::create_directories(m_root);
}

void CloudEmulator::mount(std::string prefix, std::shared_ptr<EmulatorService> service) {
    std::lock_guard lock(m_mutex);
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    m_mounts.push_back({std::move(prefix), std::move(service)});
}

std::filesystem::path CloudEmulator::serviceRoot(const std::string& name) const {
    const auto folder = m_root / name;
    std::filesystem::create_directories(folder);
    return folder;
}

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

EmulatorResponse CloudEmulator::handle(EmulatorRequest request) { return serve(std::move(request)).response; }

EmulatorAnswer CloudEmulator::serve(EmulatorRequest request) {
    EmulatorAnswer answer;
    if (auto failure = m_faults.take(request.path, answer.effects)) {
        answer.response = std::move(*failure);
        return answer;
    }
    // The service runs even when the answer is then dropped or cut: the request reached it, only
    // the way back failed, as on a real network.
    std::lock_guard lock(m_mutex);
    const Mount* mount = findMount(request.path);
    if (mount == nullptr) {
        answer.response = EmulatorResponse::json(
            404, nlohmann::json{{"error", "No emulated service at " + request.path}}.dump());
        return answer;
    }
    request.path = request.path.substr(mount->prefix.size());
    if (request.path.empty()) request.path = "/";
    request.baseUrl += mount->prefix;
    answer.response = mount->service->handle(request);
    return answer;
}

}  // namespace cloud_emulator
