#pragma once

#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Json.h"

// How a journal keeps a device item's state and a listing's time in its record.
namespace device_state_json {

nlohmann::json toJson(const std::optional<platform::foundation::DeviceItemState>& state);
std::optional<platform::foundation::DeviceItemState> fromJson(const nlohmann::json& data);

nlohmann::json timeToJson(platform::foundation::WallTime when);
// None when `data` is no time.
std::optional<platform::foundation::WallTime> timeFromJson(const nlohmann::json& data);

}  // namespace device_state_json
