/*
 * Tells the person, in a label under the spinner, that a listing is waiting to be tried again. A
 * wait is passed to m_listingWaits only if it belongs to the present listing and storage. The
 * label is built on first use and then kept, so hiding it only takes it out of its view.
 */
#include "levels/FolderListScreen.h"

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/net/HttpTransport.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"

void FolderListScreen::restClientWaiting(platform::clouds::dropbox::DBRestClient& client,
                                         const platform::net::RetryWait& wait) {
    if (&client == m_listingClient.get() && m_storage == Storage::Dropbox) showListingWait(Storage::Dropbox, wait);
}

void FolderListScreen::listingWaiting(std::uint64_t generation, Storage storage, const platform::net::RetryWait& wait) {
    // A listing begun as generation 4 that reports once m_listingGeneration is 5 is ignored.
    if (generation == m_listingGeneration && m_storage == storage) showListingWait(storage, wait);
}

void FolderListScreen::showListingWait(Storage storage, const platform::net::RetryWait& wait) { m_listingWaits.heard(storage, wait); }

void FolderListScreen::showListingWaitWords(const std::optional<std::string>& words) {
    const auto place = m_activityIndicator ? m_activityIndicator->superview() : nullptr;
    if (!words || !place) {
        if (m_listingWaitLabel) m_listingWaitLabel->removeFromSuperview();
        return;
    }
    if (!m_listingWaitLabel) {
        m_listingWaitLabel = std::make_shared<platform::ui::Label>();
        m_listingWaitLabel->setTextAlignment(platform::ui::TextAlignment::Center);
        m_listingWaitLabel->setNumberOfLines(2);
    }
    // Under the spinner, which stands in the middle of the list.
    const auto center = m_activityIndicator->center();
    // With the spinner's centre at x 160 the label runs from 20 to 300, since 140 is half its
    // width.
    m_listingWaitLabel->setFrame({center.x - 140, center.y + 24, 280, 40});
    m_listingWaitLabel->setText(*words);
    // Added on each call, because an earlier call without words may have taken the kept label out.
    place->addSubview(m_listingWaitLabel);
}

void FolderListScreen::hideListingWait() {
    m_listingWaits.stop();
    if (m_listingWaitLabel) m_listingWaitLabel->removeFromSuperview();
}
