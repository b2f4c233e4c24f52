#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"

class AppDelegate;

// Which run the status banner tells of. The banner hears only texts and numbers, never who posted
// them, so the posters keep this record beside it in the application state: a run that announces
// itself on the banner (a copy, a move, a photo save, a sync) takes it over, and its closing "Hide"
// reaches the banner only while the banner is still that run's. So no run's end, and no word of work
// that is not a run (a preview's download), takes the progress and the Cancel from a run still going.
// Each run owns its one hold; the hold lets go when the run ends or when its owner goes.
class StatusBannerHold {
public:
    StatusBannerHold() = default;
    StatusBannerHold(const StatusBannerHold&) = delete;
    StatusBannerHold& operator=(const StatusBannerHold&) = delete;
    ~StatusBannerHold();

    // Takes the banner over from whichever run held it; that run's end no longer reaches the banner.
    void take();
    bool holds() const;
    // Taken and not yet ended or let go, whether or not another run has taken the banner since.
    bool taken() const { return m_turn != 0; }
    // The run's last word ("Hide", or its failed form): posted while the banner is still this run's,
    // else only the list reload that the banner would have posted on it. Lets go either way.
    void end(const std::string& text);
    void letGo();

    // For work that is not a run: `object` reaches the banner only while no run holds it. An end
    // ("Hide") that does not reach it still has the visible list reload, as the banner would.
    static void postAside(platform::foundation::NotificationObject object);
    static bool held();

private:
    std::weak_ptr<AppDelegate> m_app;
    std::uint64_t m_turn = 0;
};
