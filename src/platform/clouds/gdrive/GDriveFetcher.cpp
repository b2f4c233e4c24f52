/*
 * Runs one Drive request over the transport its service supplies and hands the outcome to one
 * handler. Each way of beginning leads to beginFetch, which reports the start to the service and
 * sends; finish reports the end and then calls the handler. A download to a file may first run a
 * second fetch for the checksum, whose answer sets the test the downloaded body must pass.
 * Stopping and abandoning report the end too, but drop the handler uncalled.
 */
#include "platform/clouds/gdrive/GDriveFetcher.h"

#include <optional>

#include "platform/clouds/gdrive/GDriveErrors.h"
#include "platform/clouds/gdrive/GDriveFetcherService.h"
#include "platform/clouds/gdrive/GDriveFile.h"
#include "platform/foundation/Json.h"
#include "platform/net/Abandonable.h"
#include "platform/net/Url.h"

namespace platform::clouds::gdrive {

using foundation::Error;
using foundation::Result;
using foundation::RunLoop;
using foundation::Status;

namespace {

// One hook for the whole process, made at first use, so it can be set during static initialisation
// too. An empty hook means that nothing is reported.
GDriveFetcher::ReceivedDataHook& receivedDataHook() {
    static GDriveFetcher::ReceivedDataHook hook;
    return hook;
}

bool isSuccess(int status) { return status >= 200 && status < 300; }

// The files.get address that gives the md5Checksum of the content behind a "files/ID?alt=media"
// address; none for any other address.
std::optional<std::string> checksumAddressOf(const std::string& url) {
    const auto mark = url.find('?');
    if (mark == std::string::npos) return std::nullopt;
    const std::string path = url.substr(0, mark);
    const std::string files = "/drive/v3/files/";
    const auto at = path.rfind(files);
    // Exactly one segment must follow: ".../files/ID" passes, while ".../files/" and
    // ".../files/ID/export" do not.
    if (at == std::string::npos || at + files.size() == path.size() || path.find('/', at + files.size()) != std::string::npos)
        return std::nullopt;
    const auto query = net::parseQuery(std::string_view(url).substr(mark + 1));
    if (const auto alt = query.find("alt"); alt == query.end() || alt->second != "media") return std::nullopt;
    net::QueryItems items{{"fields", "md5Checksum,size"}};
    // The other parameters are carried over, so the metadata is asked for on the same terms as the
    // content: "alt=media&supportsAllDrives=true" keeps supportsAllDrives and loses alt.
    for (const auto& [name, value] : query)
        if (name != "alt" && name != "fields") items.emplace_back(name, value);
    return path + "?" + net::buildQuery(items);
}

}  // namespace

void GDriveFetcher::setReceivedDataHook(ReceivedDataHook hook) { receivedDataHook() = std::move(hook); }

void GDriveFetcher::beginFetchWithCompletionHandler(std::function<void(Result<std::string>)> handler) {
    beginFetch([handler = std::move(handler)](Result<net::HttpResponse> answer) {
        if (!answer.ok()) return handler(answer.error());
        // A 404 comes out of beginFetch as a good Result, since an answer did arrive; here it
        // becomes an Error with code 404.
        if (!isSuccess(answer.value().status)) return handler(errorFromResponse(answer.value()));
        handler(std::move(answer.value().body));
    });
}

void GDriveFetcher::beginFetchToFile(std::filesystem::path destination, StoredHandler handler) {
    // Set before the paths part, because both of them end in fetchToFile, which sends m_request as
    // it then stands.
    m_request.responseFile = std::move(destination);
    const auto service = m_service.lock();
    const auto checksumUrl = checksumAddressOf(m_request.url);
    // An address with no checksum to ask for is fetched directly. When the service is gone,
    // beginFetch is what reports it.
    if (!service || !checksumUrl) return fetchToFile(std::move(handler));
    // The checksum is read just before the bytes, so that it belongs to the content being fetched
    // now, whatever the file held when it was last listed.
    m_checksumFetch = service->fetcherWithURLString(*checksumUrl);
    m_checksumFetch->setWaitingHandler(m_waiting);
    m_checksumFetch->beginFetchWithCompletionHandler(
        [self = shared_from_this(), handler = std::move(handler)](Result<std::string> metadata) mutable {
            // This handler owns the outer fetch, which owns the checksum fetch; letting go here
            // undoes that circle. The checksum fetch holds on to itself in finish until this
            // handler has returned.
            self->m_checksumFetch.reset();
            if (!metadata.ok()) return handler(metadata.error());
            const auto file = foundation::parseJson(metadata.value());
            if (!file.is_object())
                return handler(Error{kGDriveErrorDomain, kGDriveMalformedAnswer,
                                     "Google Drive sent an answer that could not be read (files.get md5Checksum)."});
            const auto md5 = file.find("md5Checksum");
            self->expectContent(md5 != file.end() && md5->is_string() ? md5->get<std::string>() : std::string(),
                                GDriveFile::fromJson(file, {}).fileSize);
            self->fetchToFile(std::move(handler));
        });
}

void GDriveFetcher::expectContent(const std::string& md5Checksum, std::optional<std::int64_t> size) {
    // The digest has to be in the request before the lambda below captures it, or the test would
    // hold the earlier value.
    if (!md5Checksum.empty()) m_request.receivedDigest = net::ContentDigest::make(net::ContentDigest::Kind::Md5);
    // Checked whatever the answer announces: a body cut short without a length announced must not pass.
    m_request.acceptBody = [digest = m_request.receivedDigest, md5Checksum, size](const net::HttpResponse& response) -> Status {
        // Size comes first, so 990 bytes of a 1000-byte file are reported as a wrong size rather
        // than as wrong content.
        if (size && response.bodyBytes != static_cast<std::uint64_t>(*size))
            return Error{kGDriveErrorDomain, kGDriveDamaged,
                         "The downloaded file is damaged: it is not of the size stored on Google Drive."};
        if (digest && !digest->matches(md5Checksum))
            return Error{kGDriveErrorDomain, kGDriveDamaged,
                         "The downloaded file is damaged: its content is not the one stored on Google Drive."};
        return Status::success();
    };
}

void GDriveFetcher::fetchToFile(StoredHandler handler) {
    beginFetch([handler = std::move(handler), asked = m_request.responseFile](Result<net::HttpResponse> answer) {
        if (!answer.ok()) return handler(answer.error());
        if (!isSuccess(answer.value().status)) return handler(errorFromResponse(answer.value()));
        handler(answer.value().storedAt.empty() ? asked : answer.value().storedAt);
    });
}

void GDriveFetcher::beginFetch(std::function<void(Result<net::HttpResponse>)> handler) {
    m_handler = std::move(handler);
    m_received = 0;
    auto service = m_service.lock();
    if (!service) {
        m_pendingFailure = RunLoop::main().post(
            [self = shared_from_this()] {
                self->finish(Error{kGDriveErrorDomain, kGDriveServiceGone, "The Google Drive service has been released."});
            },
            "gdrive fetch without service");
        return;
    }
    // Called before the transport is asked for, so that started() and ended() pair up for a
    // refused fetch as well: finish calls ended() either way.
    service->started(shared_from_this());
    auto transport = service->m_source();
    if (!transport.ok()) {
        // Even a fetch that cannot start answers later, never inside the call that began it.
        m_pendingFailure = RunLoop::main().post(
            net::abandonable<void()>([self = shared_from_this(), error = transport.error()] { self->finish(error); }, abandoning()),
            "gdrive fetch refused");
        return;
    }
    // The progress and waiting callbacks hold the fetch weakly and fall silent once it is gone.
    // The completion holds it strongly, so a caller may drop its own pointer and still be
    // answered.
    std::weak_ptr<GDriveFetcher> weak = weak_from_this();
    net::HttpCallbacks callbacks;
    callbacks.downloadProgress = [weak](std::uint64_t receivedSoFar, std::int64_t expected) {
        if (auto self = weak.lock()) self->received(receivedSoFar, expected);
    };
    callbacks.uploadProgress = [weak](std::uint64_t sentSoFar, std::int64_t total) {
        const auto self = weak.lock();
        // A copy: the handler may stop this fetch, which lets go of it.
        if (const auto progress = self ? self->m_sendProgress : nullptr) progress(sentSoFar, total);
    };
    callbacks.waiting = [weak](const net::RetryWait& wait) {
        const auto self = weak.lock();
        // A copy: the handler may stop this fetch, which lets go of it.
        if (const auto tell = self ? self->m_waiting : nullptr) tell(wait);
    };
    callbacks.completion = net::abandonable<void(Result<net::HttpResponse>)>(
        [self = shared_from_this()](Result<net::HttpResponse> answer) { self->finish(std::move(answer)); }, abandoning());
    m_call = transport.value()->send(m_request, std::move(callbacks));
}

void GDriveFetcher::received(std::uint64_t receivedSoFar, std::int64_t expected) {
    // The transport gives running totals while the hook wants pieces: totals of 4096 and then
    // 10000 give the hook (4096, 0) and (5904, 4096). A total that repeats or falls back skips the
    // hook but becomes the new starting point.
    const std::uint64_t before = m_received;
    m_received = receivedSoFar;
    if (const auto& hook = receivedDataHook(); hook && receivedSoFar > before) hook(receivedSoFar - before, before);
    // A copy: the handler may stop this fetch, which lets go of it.
    if (const auto progress = m_progress) progress(receivedSoFar, expected);
}

void GDriveFetcher::stopFetching() {
    // The steps below release references to this fetch, among them the one in the checksum fetch's
    // handler, and the last of them could otherwise destroy it midway.
    auto keepAlive = shared_from_this();
    // Stopped as well, since its handler would go on to start the download.
    if (const auto checksumFetch = std::move(m_checksumFetch)) checksumFetch->stopFetching();
    m_pendingFailure.cancel();
    if (m_call) m_call->cancel();
    m_call.reset();
    // With the handler gone, finish would find nothing to call, and whatever the handler captured
    // is released now.
    m_handler = {};
    m_progress = {};
    m_sendProgress = {};
    if (auto service = m_service.lock()) service->ended(this);
}

std::function<void()> GDriveFetcher::abandoning() {
    // The answer will never come (the program is ending): the fetch lets go of its handler, and its
    // service of the fetch, as a stopped fetch does.
    return [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        const auto handler = std::move(self->m_handler);
        // A moved-from std::function is left in an unspecified state, so it is emptied outright.
        // The local copy is destroyed on return, after ended(), so destructors of its captures run
        // when the service has already let go.
        self->m_handler = {};
        if (auto service = self->m_service.lock()) service->ended(self.get());
    };
}

void GDriveFetcher::finish(Result<net::HttpResponse> answer) {
    auto keepAlive = shared_from_this();
    m_call.reset();
    // Reported before the handler runs, so a handler that stops all of the service's fetchers no
    // longer meets this one. keepAlive covers the case that the service held the last reference.
    if (auto service = m_service.lock()) service->ended(this);
    if (auto handler = std::move(m_handler)) handler(std::move(answer));
}

}  // namespace platform::clouds::gdrive
