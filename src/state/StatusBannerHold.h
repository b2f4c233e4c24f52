#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

class AppDelegate;

// Which run the status banner tells of. The banner hears only texts and numbers, never who posted
// them, so the posters keep this record beside it in the application state: a run that announces
// itself on the banner (a copy, a move, a photo save, a sync) takes it over, its progress and its
// closing "Hide" reach the banner only while the banner is still that run's, and when a later run
// that took the banner over ends first, the banner goes back to the latest run still going, which
// shows itself again there as it last stood (its texts, its sizes, its progress; work with no text
// of its own as a transfer without words), so its progress and its Cancel are shown while it runs.
// So no run's end, and no word of work that is not a run (a preview's download), takes them from a
// run still going, and the banner's Cancel stops only the run it shows.
// Each run owns its one hold; the hold lets go when the run ends or when its owner goes.
class StatusBannerHold {
public:
    // `cancelRun` is what the banner's Cancel does while the banner is this run's; none for a run
    // that goes on after it (a sync).
    explicit StatusBannerHold(std::function<void()> cancelRun = {}) : m_cancelRun(std::move(cancelRun)) {}
    StatusBannerHold(const StatusBannerHold&) = delete;
    StatusBannerHold& operator=(const StatusBannerHold&) = delete;
    ~StatusBannerHold();

    // Takes the banner over from whichever run held it, as a new announcement of this run. A run
    // whose work has ended and whose done was still due goes with it, as its done would.
    void take();
    bool holds() const;
    // Taken and not yet ended or let go, whether or not another run has taken the banner since.
    bool taken() const { return m_taken; }
    // The sizes the banner's size line reads for this run. They reach the shared fields the banner draws
    // from only while the banner is this run's: at once while it holds the banner, else as it takes the
    // banner or gets it back. A run that sets none takes the banner with the sizes those fields hold.
    void setSizes(std::string downlabelFileSize, std::string folderFilseSize);
    // The run's word to the banner: a text announces the run (kept, to be said again when the banner
    // comes back to it), a number is its progress. Either reaches the banner only while it is this run's.
    // A run's end goes through end(), never here.
    void post(platform::foundation::NotificationObject object);
    // A passing word of the run (a wait it is in): shown while the banner is this run's, but neither
    // kept to be said again nor starting the bar again.
    void say(const std::string& text);
    // The run's work is over and its done is to be shown later by end(). The hold lasts until then only
    // while the banner shows this run alone: with another run on it, this run's done would never be shown,
    // so the run ends now and the banner goes back to the run still going. True while the done is due.
    bool workEnded();
    // The run's last word ("Hide", or its failed form): posted while the banner is still this run's
    // and no earlier run still going gets it back, else only the list reload that the banner would have
    // posted on it. Lets go either way; a hold already let go has had its last word and says nothing.
    void end(const std::string& text);
    void letGo();
    // For work that is no run of its own (a preview's download, a copy that does not announce itself, a
    // folder worker's progress): its word reaches the banner only while no run holds it, and the first
    // that does takes the banner, so that the banner's Cancel stops this work while it shows it, and a
    // run that takes the banner later gives it back. An end ("Hide") ends the hold as end() does, or,
    // never taken, is posted as postAside() posts it.
    void offer(platform::foundation::NotificationObject object);

    // The banner's Cancel: stops only the run the banner shows. False when no run holds the banner.
    static bool cancelShownRun();
    // For a word with no work of its own to stop (a fetch's shared progress step, a download's failed
    // end): `object` reaches the banner only while no run holds it. An end ("Hide") that does not reach
    // it still has the visible list reload, as the banner would.
    static void postAside(platform::foundation::NotificationObject object);
    static bool held();

private:
    void announceAgain() const;
    void recordSizes();
    void leave();

    std::function<void()> m_cancelRun;
    std::weak_ptr<AppDelegate> m_app;
    bool m_taken = false;
    bool m_workEnded = false;
    // What the banner drew from this run when it last showed it: said again when it comes back.
    std::vector<std::string> m_announcements;
    std::optional<double> m_progress;
    std::string m_downlabelFileSize;
    std::string m_folderFilseSize;
    // The run's own sizes, once it has set them (setSizes): kept across its takes, as each run of a
    // reused hold sets its own.
    std::optional<std::pair<std::string, std::string>> m_sizes;
};
