#pragma once

#include <string>
#include <vector>

namespace platform::ui {

struct AnimationRecord {
    std::string name;
    double duration = 0;
};

// Every animation the process asked for, in order; tests read it to check names and durations.
class AnimationLog {
public:
    static void record(AnimationRecord record);
    static std::vector<AnimationRecord> records();
    static void clear();
};

}  // namespace platform::ui
