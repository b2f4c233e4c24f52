#include "actions/TransferSizes.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"

namespace fs = std::filesystem;

std::string fileSizeText(std::int64_t bytes) {
    constexpr std::int64_t kUnit = 1024;
    if (bytes < kUnit) return std::to_string(bytes) + "/bytes";
    const std::int64_t kilo = bytes / kUnit;
    if (kilo < kUnit) return std::to_string(kilo) + "." + std::to_string(bytes % kUnit) + "/KB";
    const std::int64_t mega = kilo / kUnit;
    if (mega < kUnit) return std::to_string(mega) + "." + std::to_string(kilo % kUnit) + "/MB";
    return std::to_string(mega / kUnit) + "." + std::to_string(mega % kUnit) + "/GB";
}

std::string totalSizeText(std::int64_t bytes) {
    if (bytes > 1024) return std::to_string(bytes / 1024) + " KB modified";
    return std::to_string(bytes) + " Bytes modified";
}

std::optional<std::int64_t> deviceSelectionBytes(const TransferHandOver& handOver) {
    if (handOver.source != Storage::Device) return std::nullopt;
    const fs::path documents = platform::foundation::AppHome::current().documents();
    const fs::path folder = (documents / handOver.sourceFolder).lexically_normal();
    if (!platform::foundation::isPathInside(documents, folder, true)) return std::nullopt;
    std::int64_t total = 0;
    std::error_code error;
    for (const auto& item : handOver.items) {
        auto path = platform::foundation::containedChild(folder, item.name);
        if (!path.ok()) return std::nullopt;
        if (!item.isFolder) {
            const auto size = fs::file_size(path.value(), error);
            if (error) return std::nullopt;
            total += static_cast<std::int64_t>(size);
            continue;
        }
        for (fs::recursive_directory_iterator it(path.value(), error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error)) total += static_cast<std::int64_t>(it->file_size(error));
        }
        if (error) return std::nullopt;
    }
    return total;
}
