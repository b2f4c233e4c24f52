#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "ProgramProcess.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous, since a sanitizer build starts and ends several times slower.
constexpr auto kEndLimit = 60s;

using StopAtAnyMomentTest = ProgramTest;

struct StopCase {
    bool emulatedClouds;
    int signal;
    std::chrono::milliseconds after;
};

// Stops at seeded random moments of the first three seconds (start-up, the first screens, the demo
// accounts being made, the idle page), four programs at a time to keep the whole run short.
TEST_F(StopAtAnyMomentTest, EveryStopEndsWithStatusZeroAndNoSanitizerReport) {
    std::mt19937 random(22);
    std::uniform_int_distribution<int> moment(0, 3000);
    std::vector<StopCase> cases;
    for (int i = 0; i < 32; ++i) {
        cases.push_back({i % 2 == 0, (i / 2) % 2 == 0 ? SIGINT : SIGTERM, std::chrono::milliseconds(moment(random))});
    }
    constexpr std::size_t kAtATime = 4;
    for (std::size_t first = 0; first < cases.size(); first += kAtATime) {
        std::vector<std::unique_ptr<ProgramProcess>> running;
        std::vector<StopCase> batch(cases.begin() + first, cases.begin() + std::min(first + kAtATime, cases.size()));
        const auto started = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const auto home = root / ("home-" + std::to_string(first + i));
            std::vector<std::string> extra;
            if (batch[i].emulatedClouds) extra = {"--clouds", "emulated"};
            running.push_back(std::make_unique<ProgramProcess>(home, root, extra));
        }
        std::vector<std::size_t> order(batch.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](auto a, auto b) { return batch[a].after < batch[b].after; });
        for (auto i : order) {
            std::this_thread::sleep_until(started + batch[i].after);
            running[i]->signal(batch[i].signal);
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "run " << first + i << (batch[i].emulatedClouds ? " emulated" : "")
                                            << " signal " << batch[i].signal << " after " << batch[i].after.count() << " ms");
            const auto status = running[i]->waitForExit(kEndLimit);
            ASSERT_TRUE(status) << "still running; it printed:\n" << running[i]->errors();
            EXPECT_EQ(*status, 0) << running[i]->errors();
            EXPECT_EQ(running[i]->sanitizerReport(), "");
        }
    }
}

// A person who presses Ctrl-C twice gets the terminal back at once, with 130 as a shell reports it.
TEST_F(StopAtAnyMomentTest, ASecondStopEndsAtOnceWithStatus130) {
    ProgramProcess program(root / "home", root, {"--clouds", "emulated"});
    ASSERT_TRUE(program.waitForPageAddress(kEndLimit)) << program.errors();
    program.signal(SIGINT);
    // Two signals sent together may merge into one, so the second follows the first's receipt.
    const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
    while (program.errors().find("Velt Files: stopping") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    program.signal(SIGINT);
    const auto status = program.waitForExit(kEndLimit);
    ASSERT_TRUE(status);
    // The first stop may also have finished the end before the second arrived.
    EXPECT_TRUE(*status == 130 || *status == 0) << *status;
    EXPECT_EQ(program.sanitizerReport(), "");
}

}  // namespace
}  // namespace velt::testing
