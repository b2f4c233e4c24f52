#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud-emulator/EmulatorTypes.h"
#include "cloud-emulator/FaultInjector.h"

namespace cloud_emulator {

// What the emulator answers to one request, with the transport-level faults the caller must act out
// (a delay, a body cut short, a dropped connection) that a response record cannot carry.
struct EmulatorAnswer {
    EmulatorResponse response;
    FaultEffects effects;
};

// The emulated services behind one set of path prefixes, over one folder with a subfolder per service.
// Safe to call from several threads: a service that serves concurrently gets requests as they come,
// the others are called under one lock, so each of them sees requests one at a time.
class CloudEmulator {
public:
    explicit CloudEmulator(std::filesystem::path root);

    // `prefix` is "/dropbox", "/graph" or "/gdrive"; a request whose path starts with it (followed by
    // "/" or nothing) goes to `service` with the prefix stripped. A service mounted again at a prefix
    // takes the place of the one before: another account of that service is signed in to from then on.
    void mount(std::string prefix, std::shared_ptr<EmulatorService> service);

    // `request.path` and `request.baseUrl` carry the full path and the server's origin; the service
    // sees both adjusted to its prefix. Failure faults are applied; the other faults are dropped.
    EmulatorResponse handle(EmulatorRequest request);
    // As handle(), also reporting the transport faults for the transports to act out.
    EmulatorAnswer serve(EmulatorRequest request);
    // How long a transport holds `request` (its full path) before it serves it: a hold fault's seconds, or 0.
    double holdBeforeServing(const EmulatorRequest& request);
    // What the fault rules are matched against: the full path, and the query when there is one.
    static std::string faultPath(const EmulatorRequest& request);

    FaultInjector& faults() { return m_faults; }
    // Another device's act, run once just before the next request of `method` whose fault path contains
    // `pathContains` reaches its service: what it changes is what that request meets. Tests only.
    void beforeNext(std::string method, std::string pathContains, std::function<void()> act);
    // Every answer from now on leaves this much later (a delay each transport acts out: its clock's
    // time in-process, wall time on a socket, where other requests are served meanwhile), as the round
    // trip to a far service adds; faults' delays come on top. 0, the default, adds nothing.
    void setLatency(double seconds) { m_latencySeconds = seconds; }
    // How many requests reached the emulator so far, for tests that check nothing was sent after a
    // moment; with the latest few of them (method and fault path, oldest first) to name in a failure.
    // Only those few are kept: the emulator serves a whole session of the program.
    std::size_t requestCount() const;
    std::vector<std::string> latestRequests() const;
    // The destroying requests this emulator served without the version condition the service offers
    // (method, path and what went), oldest first; and those of every emulator of this process, which
    // the tests' environment checks at each test's end.
    std::vector<std::string> unconditionedRequests() const;
    static std::vector<std::string> unconditionedInProcess();
    const std::filesystem::path& root() const { return m_root; }
    // root/name, created when missing.
    std::filesystem::path serviceRoot(const std::string& name) const;

private:
    struct Mount {
        std::string prefix;
        std::shared_ptr<EmulatorService> service;
    };

    const Mount* findMount(const std::string& path) const;

    EmulatorAnswer serveWithoutLatency(EmulatorRequest request);

    std::filesystem::path m_root;
    FaultInjector m_faults;
    std::atomic<double> m_latencySeconds = 0;
    std::vector<Mount> m_mounts;
    mutable std::mutex m_mountsMutex;
    std::size_t m_requestCount = 0;
    std::deque<std::string> m_latestRequests;
    std::vector<std::string> m_unconditioned;
    struct Before {
        std::string method;
        std::string pathContains;
        std::function<void()> act;
    };
    std::vector<Before> m_before;
    mutable std::mutex m_seenMutex;
    // Held around every call of a service that does not serve concurrently.
    std::mutex m_serialMutex;
};

}  // namespace cloud_emulator
