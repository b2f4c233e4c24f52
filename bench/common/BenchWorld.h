#pragma once

#include <filesystem>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"

namespace velt::bench {

// The process-wide pieces the clients expect, over a real clock: the main run loop, the notification
// centre, the application home at `home` and its keychain. Parent and children share one home, so the
// tokens the parent stores are the ones the children's clients read.
class BenchWorld {
public:
    explicit BenchWorld(const std::filesystem::path& home);
    ~BenchWorld();
    BenchWorld(const BenchWorld&) = delete;
    BenchWorld& operator=(const BenchWorld&) = delete;

    platform::foundation::RunLoop& loop() { return *m_loop; }
    // Whether the home's folders could be made; nothing else works without them.
    const platform::foundation::Status& prepared() const { return m_prepared; }

private:
    std::shared_ptr<platform::foundation::RunLoop> m_loop;
    platform::foundation::Status m_prepared;
};

}  // namespace velt::bench
