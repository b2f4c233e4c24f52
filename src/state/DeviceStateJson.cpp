/*
 * Turns a device item's state and a listing's time into JSON values for a record and back again.
 * Nothing is written to disk here. An absent state travels as null, and both readers answer none
 * for a value of the wrong shape.
 */
#include "state/DeviceStateJson.h"

#include <chrono>
#include <cstdint>

using nlohmann::json;
using platform::foundation::DeviceItemState;
using platform::foundation::WallTime;

namespace device_state_json {

json toJson(const std::optional<DeviceItemState>& state) {
    if (!state) return nullptr;
    // Device and inode go out as 64-bit numbers, whatever width dev_t and ino_t have here;
    // fromJson casts them back.
    return json{{"kind", static_cast<int>(state->kind)},
                {"device", static_cast<std::uint64_t>(state->device)},
                {"inode", static_cast<std::uint64_t>(state->inode)},
                {"born", state->bornNanoseconds},
                {"size", state->size},
                {"seconds", state->modifiedSeconds},
                {"nanoseconds", static_cast<std::int64_t>(state->modifiedNanoseconds)}};
}

std::optional<DeviceItemState> fromJson(const json& data) {
    if (!data.is_object()) return std::nullopt;
    DeviceItemState state;
    // A missing kind reads as Other and the missing numbers below as zero, so an incomplete object
    // still gives a state.
    state.kind = static_cast<DeviceItemState::Kind>(data.value("kind", static_cast<int>(DeviceItemState::Kind::Other)));
    state.device = static_cast<dev_t>(data.value("device", std::uint64_t(0)));
    state.inode = static_cast<ino_t>(data.value("inode", std::uint64_t(0)));
    state.bornNanoseconds = data.value("born", std::int64_t(0));
    state.size = data.value("size", std::uint64_t(0));
    state.modifiedSeconds = data.value("seconds", std::int64_t(0));
    state.modifiedNanoseconds = static_cast<long>(data.value("nanoseconds", std::int64_t(0)));
    return state;
}

json timeToJson(WallTime when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

std::optional<WallTime> timeFromJson(const json& data) {
    if (!data.is_number_integer()) return std::nullopt;
    // The cast is explicit because the clock's own tick may be coarser than a nanosecond.
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(data.get<std::int64_t>())));
}

}  // namespace device_state_json
