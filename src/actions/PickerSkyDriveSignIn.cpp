/*
 * Signs in to SkyDrive in two steps with one object as the delegate of both: start sets up the
 * client, the completion of that asks for the login, and the login's completion or a failure at
 * either step ends in give.
 */
#include "actions/PickerSkyDriveSignIn.h"

#include "state/CloudAccess.h"
#include "state/SkyDriveSignIn.h"

namespace live = platform::clouds::live;

std::shared_ptr<PickerSkyDriveSignIn> PickerSkyDriveSignIn::create(Answer answer) {
    // The constructor is private, so std::make_shared cannot reach it; shared ownership is needed
    // all the same, as start calls shared_from_this.
    return std::shared_ptr<PickerSkyDriveSignIn>(new PickerSkyDriveSignIn(std::move(answer)));
}

void PickerSkyDriveSignIn::start(const void* presenter) {
    // Kept for the login, which is asked for only in a later callback.
    m_presenter = presenter;
    if (auto missing = skydrive_sign_in::configureLiveClientWithScopes(CloudAccess::kSkyDriveScopes, shared_from_this()))
        give(false, *missing);
}

void PickerSkyDriveSignIn::authCompleted(live::LiveConnectSessionStatus, std::shared_ptr<const live::LiveConnectSession> session,
                                         const std::string& userState) {
    // The client's creation answers first; then the sign-in asked for here.
    if (userState != "login") return skydrive_sign_in::loginWithScopes({}, m_presenter, shared_from_this());
    give(session != nullptr, session ? std::string() : "SkyDrive did not sign in.");
}

void PickerSkyDriveSignIn::authFailed(const platform::foundation::Error& error, const std::string&) {
    give(false, error.message);
}

void PickerSkyDriveSignIn::give(bool signedIn, const std::string& problem) {
    if (auto answer = std::move(m_answer)) answer(signedIn, problem);
    // A moved-from std::function may still hold something, so it is emptied here and a later give
    // finds no answer to run.
    m_answer = nullptr;
}
