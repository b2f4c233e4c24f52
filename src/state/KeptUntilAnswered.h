#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/foundation/RunLoop.h"

// A screen that must outlive whoever let go of it until an answer comes (a push sync, a mail composer,
// an open-in menu) keeps itself here. The program's end lets go as well: a stop in that moment would
// otherwise leave the screen holding itself for ever.
class KeptUntilAnswered {
public:
    explicit KeptUntilAnswered(std::string label) : m_label(std::move(label)) {}
    KeptUntilAnswered(const KeptUntilAnswered&) = delete;
    KeptUntilAnswered& operator=(const KeptUntilAnswered&) = delete;
    ~KeptUntilAnswered() { m_letGoAtEnd.cancel(); }

    void keep(std::shared_ptr<void> self) {
        *m_kept = std::move(self);
        m_letGoAtEnd.cancel();
        m_letGoAtEnd = platform::foundation::RunLoop::main().postAtShutDown(
            [kept = std::weak_ptr<std::shared_ptr<void>>(m_kept)] {
                // The box outlives the screen it may free here, whose member it is.
                if (auto box = kept.lock()) box->reset();
            },
            m_label);
    }
    void letGo() {
        m_letGoAtEnd.cancel();
        m_kept->reset();
    }

private:
    std::string m_label;
    std::shared_ptr<std::shared_ptr<void>> m_kept = std::make_shared<std::shared_ptr<void>>();
    platform::foundation::TaskHandle m_letGoAtEnd;
};
