#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clouds/live/LiveAuthDelegate.h"

// The destination picker's own SkyDrive sign-in: a fresh client for the program's scopes, then its
// sign-in, answered once with whether a session now exists. The picker owns it; the client keeps only
// the delegate it was given.
class PickerSkyDriveSignIn : public platform::clouds::live::LiveAuthDelegate,
                             public std::enable_shared_from_this<PickerSkyDriveSignIn> {
public:
    using Answer = std::function<void(bool signedIn, const std::string& problem)>;
    static std::shared_ptr<PickerSkyDriveSignIn> create(Answer answer);

    // `presenter` shows the sign-in page.
    void start(const void* presenter);

    void authCompleted(platform::clouds::live::LiveConnectSessionStatus,
                       std::shared_ptr<const platform::clouds::live::LiveConnectSession> session,
                       const std::string& userState) override;
    void authFailed(const platform::foundation::Error& error, const std::string& userState) override;

private:
    explicit PickerSkyDriveSignIn(Answer answer) : m_answer(std::move(answer)) {}
    void give(bool signedIn, const std::string& problem);

    Answer m_answer;
    const void* m_presenter = nullptr;
};
