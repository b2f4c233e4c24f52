#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud-emulator/EmulatorTypes.h"
#include "platform/foundation/Error.h"

namespace cloud_emulator {

// Small wire helpers the Graph service shares between its handlers.

// "2024-05-01T09:00:02.570Z"; whole seconds drop the fraction, as the service does.
std::string graphTimestamp(std::int64_t millisecondsSinceEpoch);
std::string graphRandomToken(std::size_t bytes);

// {"error":{"code":...,"message":...}} with an innerError carrying `innerCode` when given.
EmulatorResponse graphError(int status, std::string_view code, std::string_view message,
                            std::string_view innerCode = {});

// The service's answer to a refused store change (its `code` is the HTTP status).
EmulatorResponse graphStoreFailure(const platform::foundation::Error& error);

}  // namespace cloud_emulator
