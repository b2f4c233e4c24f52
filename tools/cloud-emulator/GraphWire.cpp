/*
 * Builds the pieces that Graph answers have in common: UTC timestamps, random hex tokens and JSON
 * error bodies. graphStoreFailure turns a store error's code into a status and error name, then
 * hands its message to graphError, which adds an innerError whose request-id comes from
 * graphRandomToken. The only state kept between calls is one random generator per thread.
 */
#include "cloud-emulator/GraphWire.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "platform/foundation/Json.h"

namespace cloud_emulator {

std::string graphTimestamp(std::int64_t millisecondsSinceEpoch) {
    const std::time_t seconds = static_cast<std::time_t>(millisecondsSinceEpoch / 1000);
    // 1714554002570 splits into second 1714554002 and 570 ms, giving "2024-05-01T09:00:02.570Z".
    // The fraction is padded to three digits, so 70 ms becomes ".070".
    const int millis = static_cast<int>(millisecondsSinceEpoch % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string out = text;
    if (millis != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", millis);
        out += fraction;
    }
    return out + "Z";
}

// Each byte becomes two hex digits, high half first, so the text is twice `bytes` long.
std::string graphRandomToken(std::size_t bytes) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto value = static_cast<unsigned>(generator() & 0xff);
        out.push_back(kHex[value >> 4]);
        out.push_back(kHex[value & 15]);
    }
    return out;
}

EmulatorResponse graphError(int status, std::string_view code, std::string_view message, std::string_view innerCode) {
    nlohmann::json error = {{"code", code}, {"message", message}};
    nlohmann::json inner = {{"date", "2026-01-01T00:00:00"}, {"request-id", graphRandomToken(8)}};
    if (!innerCode.empty()) inner["code"] = innerCode;
    error["innerError"] = inner;
    return EmulatorResponse::json(status, nlohmann::json{{"error", error}}.dump());
}

EmulatorResponse graphStoreFailure(const platform::foundation::Error& error) {
    switch (error.code) {
        case 400: return graphError(400, "invalidRequest", error.message, "invalidPath");
        case 404: return graphError(404, "itemNotFound", error.message);
        case 409: return graphError(409, "nameAlreadyExists", error.message);
        default: return graphError(500, "generalException", error.message);
    }
}

}  // namespace cloud_emulator
