#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>

// Said around each of the gate's raw calls: the tests preload a check of the system's calls that
// destroy a name, which fails any that lands on a person's item unless the gate opened that path on
// the same thread. Without the check loaded (the program as shipped) nothing is called.
class GateOpening {
public:
    // The path is kept here, as the check reads it until the opening ends.
    explicit GateOpening(const std::filesystem::path& path) : m_path(path.string()) {
        if (const Hook opens = hook()) opens(m_path.c_str());
    }
    ~GateOpening() {
        if (const Hook opens = hook()) opens(nullptr);
    }
    GateOpening(const GateOpening&) = delete;
    GateOpening& operator=(const GateOpening&) = delete;

private:
    using Hook = void (*)(const char*);
    static Hook hook() {
        static const Hook found = reinterpret_cast<Hook>(::dlsym(RTLD_DEFAULT, "velt_removal_gate_opens"));
        return found;
    }

    const std::string m_path;
};
