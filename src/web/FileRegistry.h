#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velt::web {

// The files the page may download, by ids this program handed out. The browser never names a path:
// it can only ask for an id, and an id only ever stands for a file inside the root (the application
// home), checked again when served in case a link was swapped in meanwhile. Safe from any thread.
class FileRegistry {
public:
    explicit FileRegistry(std::filesystem::path root);

    // The id of a regular file inside the root (the same id every time for the same file); none for a
    // file outside it or missing.
    std::optional<std::string> registerFile(const std::filesystem::path& file);
    // The file for an id, when it was issued and still resolves inside the root.
    std::optional<std::filesystem::path> lookup(const std::string& id) const;

    const std::filesystem::path& root() const { return m_root; }

private:
    std::optional<std::filesystem::path> contained(const std::filesystem::path& file) const;

    std::filesystem::path m_root;
    mutable std::mutex m_mutex;
    std::map<std::string, std::filesystem::path> m_byId;
    std::map<std::filesystem::path, std::string> m_byPath;
    std::uint64_t m_next = 1;
};

}  // namespace velt::web
