/*
 * Keeps an ordered list of fault rules, each matched by a piece of the request path and good for a
 * set number of requests, and hands them out as requests arrive. Rules come in through the typed
 * methods or as JSON through applyJson. On the way out, takeHold answers the wait due before a
 * request is served, and take gathers the other effects and uses up the rules it applied. Waiting
 * itself happens in waitOut, which a release can end early. The rules and the log of releases
 * share one mutex, so server threads and a controlling thread may call in together.
 */
#include "cloud-emulator/FaultInjector.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/Json.h"

namespace cloud_emulator {

namespace {

platform::foundation::Error controlError(std::string message) { return {"FaultInjector", 1, std::move(message)}; }

}  // namespace

void FaultInjector::add(Rule rule) {
    // A count of zero or less stores nothing, so a stored rule has at least one use left. take and
    // takeHold rely on this, as they subtract first and test afterwards.
    if (rule.remaining <= 0) return;
    std::lock_guard lock(m_mutex);
    m_rules.push_back(std::move(rule));
}

void FaultInjector::failNext(std::string pathContains, int count, int status, std::optional<std::string> retryAfter,
                             std::string body) {
    Rule rule{Kind::Fail, std::move(pathContains), count};
    rule.status = status;
    rule.retryAfter = std::move(retryAfter);
    rule.body = std::move(body);
    add(std::move(rule));
}

void FaultInjector::delayNext(std::string pathContains, int count, double seconds) {
    Rule rule{Kind::Delay, std::move(pathContains), count};
    rule.seconds = seconds;
    add(std::move(rule));
}

void FaultInjector::holdNext(std::string pathContains, int count, double seconds) {
    Rule rule{Kind::Hold, std::move(pathContains), count};
    rule.seconds = seconds;
    add(std::move(rule));
}

void FaultInjector::cutBodyNext(std::string pathContains, int count, std::uint64_t keepBytes) {
    Rule rule{Kind::Cut, std::move(pathContains), count};
    rule.keepBytes = keepBytes;
    add(std::move(rule));
}

void FaultInjector::dropNext(std::string pathContains, int count) {
    add(Rule{Kind::Drop, std::move(pathContains), count});
}

void FaultInjector::replaceAnswerNext(std::string pathContains, int count, int status, std::string body) {
    Rule rule{Kind::Replace, std::move(pathContains), count};
    rule.status = status;
    rule.body = std::move(body);
    add(std::move(rule));
}

void FaultInjector::trickleNext(std::string pathContains, int count, double bytesPerSecond) {
    Rule rule{Kind::Trickle, std::move(pathContains), count};
    // The rate travels in the rule's seconds field, and take copies it to trickleBytesPerSecond;
    // for this kind it is not a duration.
    rule.seconds = bytesPerSecond;
    add(std::move(rule));
}

void FaultInjector::passNext(std::string pathContains, int count) { add({Kind::Pass, std::move(pathContains), count}); }

void FaultInjector::breakLineNext(std::string pathContains, int count, platform::foundation::Error error) {
    Rule rule{Kind::BreakLine, std::move(pathContains), count};
    rule.lineError = std::move(error);
    add(std::move(rule));
}

void FaultInjector::corruptNext(std::string pathContains, int count, std::uint64_t atByte) {
    Rule rule{Kind::Corrupt, std::move(pathContains), count};
    // keepBytes carries the offset of the byte to damage here, counted from 0, while for a Cut
    // rule it is the number of bytes let through.
    rule.keepBytes = atByte;
    add(std::move(rule));
}

// Removes waiting rules only. A request already inside waitOut sleeps on, since that looks at the
// release log, which stays as it is so that marks already handed out remain valid.
void FaultInjector::clear() {
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

// Lets matching requests go in two steps under one lock: Delay and Hold rules not yet taken are
// removed, and the path is logged for requests already waiting. An empty path is found in every
// string, so it releases everything, which EmulatorServer::stop() uses before joining its threads.
void FaultInjector::release(const std::string& pathContains) {
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_rules, [&](const Rule& rule) {
            // A rule names a part of the paths it holds; it holds one of those released when either
            // part contains the other.
            const bool named = rule.pathContains.find(pathContains) != std::string::npos ||
                               pathContains.find(rule.pathContains) != std::string::npos;
            return (rule.kind == Kind::Delay || rule.kind == Kind::Hold) && named;
        });
        // The log only grows, because a mark is an index into it; removing entries would make
        // older marks point at the wrong releases.
        m_releases.push_back(pathContains);
    }
    m_released.notify_all();
}

// Take the mark before the request's first wait. With 3 releases logged the mark is 3, and a
// release arriving next lands at index 3, so it counts even if the wait has not begun.
std::uint64_t FaultInjector::releaseMark() const {
    std::lock_guard lock(m_mutex);
    return m_releases.size();
}

// The caller must hold m_mutex, as waitOut's predicate does. The match goes one way here: the
// request's full path must contain the released piece.
bool FaultInjector::releasedSince(const std::string& fullPath, std::uint64_t mark) const {
    for (std::size_t i = mark; i < m_releases.size(); ++i) {
        if (fullPath.find(m_releases[i]) != std::string::npos) return true;
    }
    return false;
}

bool FaultInjector::waitOut(const std::string& fullPath, double seconds, std::uint64_t mark) {
    std::unique_lock lock(m_mutex);
    // Gives true when released and false when the time ran out. The predicate is tested before
    // sleeping, so a release logged since the mark ends the wait at once, and the mutex is given
    // up during the sleep so others can add rules or release.
    return m_released.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return releasedSince(fullPath, mark); });
}

platform::foundation::Status FaultInjector::applyJson(const std::string& json) {
    const auto parsed = platform::foundation::parseJson(json);
    if (!parsed.is_object() || !parsed.contains("action") || !parsed["action"].is_string()) {
        return controlError("A fault needs a JSON object with an \"action\".");
    }
    const std::string action = parsed["action"].get<std::string>();
    // A missing path becomes the empty string, which matches every request, and a missing count
    // means one request. A count of zero or less is accepted but adds no rule.
    const std::string path = parsed.value("path", std::string());
    const int count = parsed.value("count", 1);
    if (action == "clear") {
        clear();
    } else if (action == "fail") {
        if (!parsed.contains("status") || !parsed["status"].is_number_integer()) {
            return controlError("A \"fail\" fault needs an integer \"status\".");
        }
        std::optional<std::string> retryAfter;
        if (parsed.contains("retryAfter")) {
            const auto& value = parsed["retryAfter"];
            // A string is taken as it is, since dump() would put quotes around it; a number such
            // as 5 becomes the header text "5".
            retryAfter = value.is_string() ? value.get<std::string>() : value.dump();
        }
        failNext(path, count, parsed["status"].get<int>(), retryAfter, parsed.value("body", std::string()));
    } else if (action == "delay") {
        delayNext(path, count, parsed.value("seconds", 0.0));
    } else if (action == "hold") {
        holdNext(path, count, parsed.value("seconds", 0.0));
    } else if (action == "cut") {
        cutBodyNext(path, count, parsed.value("keepBytes", std::uint64_t{0}));
    } else if (action == "drop") {
        dropNext(path, count);
    } else if (action == "replace") {
        if (!parsed.contains("status") || !parsed["status"].is_number_integer()) {
            return controlError("A \"replace\" fault needs an integer \"status\".");
        }
        replaceAnswerNext(path, count, parsed["status"].get<int>(), parsed.value("body", std::string()));
    } else if (action == "corrupt") {
        corruptNext(path, count, parsed.value("atByte", std::uint64_t{0}));
    } else if (action == "trickle") {
        trickleNext(path, count, parsed.value("bytesPerSecond", 1.0));
    } else if (action == "release") {
        release(path);
    } else {
        return controlError("Unknown fault action \"" + action + "\".");
    }
    return {};
}

namespace {

EmulatorResponse scriptedAnswer(int status, const std::string& body) {
    EmulatorResponse answer;
    answer.status = status;
    // The type is judged by the first character alone, so a JSON array goes out as plain text. The
    // empty test comes first because front() needs at least one character.
    answer.headers["Content-Type"] =
        !body.empty() && body.front() == '{' ? "application/json" : "text/plain; charset=utf-8";
    answer.body = body;
    return answer;
}

}  // namespace

// Walks the rules in the order they were added and combines different kinds for one request. With
// Fail twice, Delay once and another Fail once, all matching, the first request fails with the
// delay, the second uses up the first Fail, and the third meets the second Fail. Pass in fresh
// effects: several kinds take a field already set as a sign that their rule was applied.
std::optional<EmulatorResponse> FaultInjector::take(const std::string& fullPath, FaultEffects& effects) {
    std::lock_guard lock(m_mutex);
    std::optional<EmulatorResponse> failure;
    bool delayed = false;
    bool cut = false;
    bool dropped = false;
    bool passed = false;
    for (auto& rule : m_rules) {
        if (passed || fullPath.find(rule.pathContains) == std::string::npos) continue;
        // Only the first rule of each kind applies to a request; later ones wait for later requests.
        switch (rule.kind) {
            case Kind::Hold:
                // Taken before the request is served (takeHold).
                continue;
            case Kind::Fail:
                // Inside the switch, continue moves on to the next rule and skips the countdown
                // below, so a rule that was not applied keeps its uses.
                if (failure) continue;
                failure = scriptedAnswer(rule.status, rule.body);
                if (rule.retryAfter) failure->headers["Retry-After"] = *rule.retryAfter;
                break;
            case Kind::Replace:
                if (effects.replacement) continue;
                effects.replacement = scriptedAnswer(rule.status, rule.body);
                break;
            case Kind::Corrupt:
                if (effects.corruptAt) continue;
                effects.corruptAt = rule.keepBytes;
                break;
            case Kind::Delay:
                if (delayed) continue;
                delayed = true;
                effects.delaySeconds = rule.seconds;
                break;
            case Kind::Cut:
                if (cut) continue;
                cut = true;
                effects.cutAfter = rule.keepBytes;
                break;
            case Kind::Trickle:
                if (effects.trickleBytesPerSecond) continue;
                effects.trickleBytesPerSecond = rule.seconds;
                break;
            case Kind::Drop:
                if (dropped) continue;
                dropped = true;
                effects.dropConnection = true;
                break;
            case Kind::BreakLine:
                if (effects.lineError) continue;
                effects.lineError = rule.lineError;
                break;
            case Kind::Pass:
                // Only ahead of every other rule for the request: the rules after it are left for later ones.
                if (failure || delayed || cut || dropped || effects.replacement || effects.corruptAt ||
                    effects.trickleBytesPerSecond || effects.lineError)
                    continue;
                // With Pass for 2 requests followed by Fail for 1, the first two go through
                // untouched and the third fails. Hold rules are not shielded, because takeHold
                // does not look at Pass.
                passed = true;
                break;
        }
        --rule.remaining;
    }
    // Spent rules are removed after the loop, as erasing inside it would invalidate the iteration.
    std::erase_if(m_rules, [](const Rule& rule) { return rule.remaining <= 0; });
    return failure;
}

// Uses up one count of the first matching Hold and returns its seconds, or 0 when none matches. It
// does not sleep, so the mutex is free again before the caller waits.
double FaultInjector::takeHold(const std::string& fullPath) {
    std::lock_guard lock(m_mutex);
    const auto rule = std::find_if(m_rules.begin(), m_rules.end(), [&](const Rule& candidate) {
        return candidate.kind == Kind::Hold && fullPath.find(candidate.pathContains) != std::string::npos;
    });
    if (rule == m_rules.end()) return 0;
    const double seconds = rule->seconds;
    if (--rule->remaining <= 0) m_rules.erase(rule);
    return seconds;
}

}  // namespace cloud_emulator
