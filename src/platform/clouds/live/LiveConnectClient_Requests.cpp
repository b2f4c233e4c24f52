/*
 * Runs the client's operations on items against Microsoft Graph and holds the request steps that
 * transfers share. A public call makes a task, returns its operation at once and leaves the work
 * to the main run loop. There send or exchange issues a request, and its answer leads to a further
 * request or to succeed or fail, which tell the delegate. The task carries what the steps share:
 * delegate, current call, cancelled flag, drive id and sign-in. Steps hold the client through
 * shared_from_this, so a shared_ptr must own it before the first operation.
 */
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveConnectTask.h"
#include "platform/clouds/live/LiveRecords.h"
#include "platform/foundation/Log.h"
#include "platform/net/ListingGuards.h"
#include "platform/foundation/RunLoop.h"

namespace platform::clouds::live {

using foundation::Result;
using foundation::RunLoop;

namespace {

constexpr foundation::Seconds kCopyPollInterval{1.0};

bool isSuccess(int status) { return status >= 200 && status < 300; }

// OneDrive answers a finished copy's monitor with 303 See Other, newer Graph pages with 202; the JSON
// status tells, whichever status carries it.
bool isCopyMonitorAnswer(int status) { return status == 200 || status == 202 || status == 303; }

// "updating" and "deletePending" are steps of a copy on its way, not outcomes.
bool isCopyRunning(const std::string& status) {
    // A status that is neither here nor among those readCopyMonitor tests for ends the operation
    // as unreadable, so a new intermediate status has to be added here, or a copy still under way
    // is reported as failed.
    return status == "notStarted" || status == "inProgress" || status == "waiting" || status == "cancelPending" ||
           status == "updating" || status == "deletePending";
}

}  // namespace

struct LiveConnectClient::Listing {
    // Reaches the operation only with the last page, so a listing that fails halfway hands over no
    // partial items.
    std::vector<LiveListedItem> items;
    net::ListingPages pages;
};

std::shared_ptr<LiveConnectClient::Task> LiveConnectClient::makeTask(const std::string& path, const std::string& method,
                                                                     Delegate delegate, const std::string& userState) {
    auto task = std::make_shared<Task>();
    task->operation = std::make_shared<LiveOperation>();
    task->operation->path = path;
    task->operation->method = method;
    task->operation->userState = userState;
    task->delegate = std::move(delegate);
    // Sign-in and transport are chosen once, when the operation is made: later steps use this
    // transport even if the account changes, and withRememberedId compares this sign-in with the
    // current one before it keeps an id.
    task->signIn = m_oauth->signIn();
    task->transport = transportFor(task->signIn);
    task->driveId = liveDriveOf(path);
    // Weak: the operation belongs to the task, and a finished task has nothing left to stop.
    task->operation->m_cancel = [weak = std::weak_ptr<Task>(task)] {
        const auto stopped = weak.lock();
        if (!stopped) return;
        // The flag stops steps that have yet to send. Dropping the delegate silences answers
        // already on their way, because succeed and fail then find nobody to tell.
        stopped->cancelled = true;
        stopped->delegate.reset();
        // Moved out before cancelling, so that anything cancel sets off finds the task without a
        // call, and a second cancel has nothing to stop.
        if (const auto call = std::move(stopped->call)) call->cancel();
    };
    return task;
}

// Puts the API base in front of the call's path, so complete addresses given by the service (next
// links, monitor and upload URLs) must not come through here. A null body sends neither body nor
// Content-Type, while an empty JSON object goes out as "{}". An empty ifMatch leaves the header
// out, which makes the request unconditional.
net::HttpRequest LiveConnectClient::apiRequest(const GraphCall& call) const {
    net::HttpRequest request;
    request.method = call.method;
    request.url = m_environment.endpoints.graphApiBase + call.path;
    request.headers["Accept"] = "application/json";
    if (!call.ifMatch.empty()) request.headers["If-Match"] = call.ifMatch;
    if (!call.body.is_null()) {
        request.headers["Content-Type"] = "application/json";
        request.body = call.body.dump();
    }
    request.label = "live " + call.method + " " + call.path;
    return request;
}

// Stores the result before the delegate is called, as the delegate reads it from the operation.
// The delegate is moved out of the task, so one outcome at most is reported: a later succeed or
// fail finds it empty and says nothing.
void LiveConnectClient::succeed(const std::shared_ptr<Task>& task, nlohmann::json result) {
    task->operation->result = std::move(result);
    Delegate delegate = std::move(task->delegate);
    task->call.reset();
    if (delegate) delegate->liveOperationSucceeded(*task->operation);
}

// Hands the error to the delegate alone and leaves the operation's result as it was. After a
// cancel the delegate is gone and the error is dropped quietly, so callers need not test for
// cancellation first.
void LiveConnectClient::fail(const std::shared_ptr<Task>& task, LiveError error) {
    Delegate delegate = std::move(task->delegate);
    task->call.reset();
    if (delegate) delegate->liveOperationFailed(error, *task->operation);
}

// For steps where anything but 200 to 299 ends the operation: transport errors and other statuses
// go to fail here, and onSuccess sees good statuses alone. Steps that must look at a 303, 404 or
// 416 themselves use exchange.
void LiveConnectClient::send(const std::shared_ptr<Task>& task, net::HttpRequest request,
                             std::function<void(const net::HttpResponse&)> onSuccess, net::HttpCallbacks callbacks) {
    auto self = shared_from_this();
    exchange(task, std::move(request), [self, task, onSuccess = std::move(onSuccess)](Result<net::HttpResponse> answer) {
        if (!answer) return self->fail(task, liveErrorFromTransport(answer.error()));
        const net::HttpResponse& response = answer.value();
        if (!isSuccess(response.status)) return self->fail(task, liveErrorFromGraphAnswer(response.status, response.body));
        onSuccess(response);
    }, std::move(callbacks));
}

// Hands over the raw outcome, whatever its status. On a cancelled task it returns without calling
// onAnswer, so nothing that must happen may depend on that callback. It sets completion and
// waiting itself: a caller may fill in the progress callbacks, but would find those two
// overwritten.
void LiveConnectClient::exchange(const std::shared_ptr<Task>& task, net::HttpRequest request,
                                 std::function<void(Result<net::HttpResponse>)> onAnswer, net::HttpCallbacks callbacks) {
    // A step that was already waiting on the loop when the operation was cancelled ends here.
    if (task->cancelled) return;
    callbacks.completion = std::move(onAnswer);
    callbacks.waiting = [weak = std::weak_ptr<Task>(task)](const net::RetryWait& wait) {
        const auto waiting = weak.lock();
        if (!waiting || waiting->cancelled) return;
        // Held for the call: the delegate may cancel the operation as it hears.
        if (const auto delegate = waiting->delegate) delegate->liveOperationWaiting(wait, *waiting->operation);
    };
    task->call = task->transport->send(std::move(request), std::move(callbacks));
}

// Every request starts on a later loop turn, so that even a refused path is answered after the call.
void LiveConnectClient::run(const std::shared_ptr<Task>& task, Result<GraphCall> call) {
    auto self = shared_from_this();
    RunLoop::main().post(
        [self, task, call = std::move(call)] {
            if (!call) return self->fail(task, LiveError{call.error(), {{"code", "request_url_invalid"}}});
            const GraphCall& graph = call.value();
            // Listings leave the common route here, as they may take several requests. Their items
            // end up in operation->items, and the result is an empty object.
            if (graph.shape == LiveAnswerShape::Listing) {
                return self->fetchPage(task, self->m_environment.endpoints.graphApiBase + graph.path,
                                       std::make_shared<Listing>());
            }
            self->send(task, self->apiRequest(graph), [self, task, shape = graph.shape](const net::HttpResponse& response) {
                const nlohmann::json body = foundation::parseJson(response.body);
                switch (shape) {
                    case LiveAnswerShape::Link: {
                        const nlohmann::json& url = body.is_object() ? body.value("link", nlohmann::json::object())
                                                                     : nlohmann::json::object();
                        return self->succeed(task, {{"link", url.value("webUrl", std::string())}});
                    }
                    case LiveAnswerShape::Empty: return self->succeed(task, nlohmann::json::object());
                    case LiveAnswerShape::CopyJob: {
                        // An accepted copy has merely started, and the Location header holds the
                        // address to ask for its progress. Without it the outcome cannot be
                        // followed, so the operation fails although the status was a 2xx.
                        auto location = response.headers.find("Location");
                        if (location == response.headers.end())
                            return self->fail(task, liveErrorFromGraphAnswer(response.status, response.body));
                        return self->pollCopy(task, location->second);
                    }
                    default:
                        if (!body.is_object())
                            return self->fail(task, liveUnreadableAnswer("The answer was not readable."));
                        return self->succeed(task, liveRecordFromDriveItem(body, task->driveId));
                }
            });
        },
        "live " + task->operation->method + " " + task->operation->path);
}

// Reads one page and calls itself with the next link until a page has none. For a folder of two
// pages the first round finds @odata.nextLink and passes the same Listing on; the second finds no
// link and hands over the items of both.
void LiveConnectClient::fetchPage(const std::shared_ptr<Task>& task, std::string url, std::shared_ptr<Listing> listing) {
    net::HttpRequest request;
    request.url = std::move(url);
    request.headers["Accept"] = "application/json";
    request.label = "live list page";
    auto self = shared_from_this();
    send(task, std::move(request), [self, task, listing](const net::HttpResponse& response) {
        const nlohmann::json page = foundation::parseJson(response.body);
        if (!page.is_object() || !page.contains("value") || !page["value"].is_array())
            return self->fail(task, liveUnreadableAnswer("The listing was not readable."));
        for (const nlohmann::json& item : page["value"]) {
            if (const auto broken = brokenListingEntry(item)) {
                foundation::log("OneDrive listing of \"" + task->operation->path + "\": skipped " + *broken);
                continue;
            }
            listing->items.push_back(liveListedItemFromDriveItem(item, task->driveId));
        }
        const auto next = page.find("@odata.nextLink");
        // A missing or null link marks the last page. One that is present but empty or not a
        // string is an error, since ending there would pass off a partial listing as whole.
        if (next != page.end() && !next->is_null()) {
            if (!next->is_string() || next->get<std::string>().empty())
                return self->fail(task, liveUnreadableAnswer("The listing was not readable."));
            // Asked before each link is followed, with the number of items gathered so far, so
            // that a chain of links cannot go on without end. A bound it reports fails the
            // listing.
            if (const auto bound = listing->pages.follow(next->get<std::string>(), listing->items.size()))
                return self->fail(task, LiveError{net::stoppedListing("SkyDrive", {}, *bound), {{"code", "request_failed"}}});
            return self->fetchPage(task, next->get<std::string>(), listing);
        }
        task->operation->items = std::move(listing->items);
        self->succeed(task, nlohmann::json::object());
    });
}

// Graph moves and copies need the root's real id, where Live took "me/skydrive".
void LiveConnectClient::withFolderId(const std::shared_ptr<Task>& task, const std::string& liveId,
                                     std::function<void(const std::string&)> then) {
    if (!isLiveRootAlias(liveId)) return then(liveId);
    withRememberedId(task, graphItemPath(liveId), m_rootId, "The root folder was not readable.", std::move(then));
}

void LiveConnectClient::withDriveId(const std::shared_ptr<Task>& task, std::function<void(const std::string&)> then) {
    withRememberedId(task, "/me/drive", m_driveId, "The drive was not readable.", std::move(then));
}

// Looks an id up once and keeps it for later operations. A remembered id reaches then
// synchronously; otherwise then runs after the answer, and not at all if the request fails or the
// task is cancelled. remembered must be a member of this client: the callback writes through the
// reference, and self keeps it valid. unreadable must be a literal or live as long, as only the
// pointer is kept.
void LiveConnectClient::withRememberedId(const std::shared_ptr<Task>& task, const std::string& graphPath,
                                         std::string& remembered, const char* unreadable,
                                         std::function<void(const std::string&)> then) {
    if (!remembered.empty()) return then(remembered);
    auto self = shared_from_this();
    send(task, apiRequest(GraphCall{"GET", graphPath, nullptr, LiveAnswerShape::Item}),
         [self, task, &remembered, unreadable, then = std::move(then)](const net::HttpResponse& response) {
             const nlohmann::json answer = foundation::parseJson(response.body);
             const std::string id = answer.is_object() ? answer.value("id", std::string()) : std::string();
             if (id.empty()) return self->fail(task, liveUnreadableAnswer(unreadable));
             // An answer of a sign-in that ended meanwhile names an item of that sign-in's account.
             if (task->signIn == self->m_oauth->signIn()) remembered = id;
             then(id);
         });
}

// Forms a loop with readCopyMonitor that runs until the copy ends, an answer fails or the
// operation is cancelled. The pause comes before the first look too. A cancel during the pause
// does not remove the posted step, but exchange then sends nothing and the loop stops.
void LiveConnectClient::pollCopy(const std::shared_ptr<Task>& task, std::string monitorUrl) {
    auto self = shared_from_this();
    RunLoop::main().postDelayed(
        kCopyPollInterval,
        [self, task, monitorUrl] {
            net::HttpRequest request;
            request.url = monitorUrl;
            request.label = "live copy monitor";
            self->exchange(task, request, [self, task, monitorUrl](Result<net::HttpResponse> answer) {
                if (!answer) return self->fail(task, liveErrorFromTransport(answer.error()));
                self->readCopyMonitor(task, monitorUrl, answer.value());
            });
        },
        "live copy monitor");
}

// Goes by the status text once the HTTP status is an accepted one: a 202 with "completed" ends the
// copy, a 200 with "inProgress" polls again. A missing or unknown text counts as unreadable.
void LiveConnectClient::readCopyMonitor(const std::shared_ptr<Task>& task, const std::string& monitorUrl,
                                        const net::HttpResponse& response) {
    if (!isCopyMonitorAnswer(response.status))
        return fail(task, liveErrorFromGraphAnswer(response.status, response.body));
    const nlohmann::json job = foundation::parseJson(response.body);
    const std::string status = job.is_object() ? job.value("status", std::string()) : std::string();
    if (isCopyRunning(status)) return pollCopy(task, monitorUrl);
    if (status == "completed") {
        const std::string resourceId = job.value("resourceId", std::string());
        if (resourceId.empty()) return fail(task, liveUnreadableAnswer("The finished copy named no item."));
        // The id is qualified with the destination's drive so that the item can be found there. An
        // empty driveId means the user's own drive, where the bare id is enough.
        const std::string copyId = task->driveId.empty() ? resourceId : qualifiedLiveId(task->driveId, resourceId);
        auto self = shared_from_this();
        return send(task, apiRequest(GraphCall{"GET", graphItemPath(copyId), nullptr, LiveAnswerShape::Item}),
                    [self, task](const net::HttpResponse& answer) {
                        self->succeed(task, liveRecordFromDriveItem(foundation::parseJson(answer.body),
                                                                    task->driveId));
                    });
    }
    if (status == "failed" || status == "cancelled") {
        // The monitor itself answered 200, 202 or 303, none of which reads as an error, so 500
        // stands for the failed job. The body is passed on only when it has an error to take
        // details from.
        const std::string body = job.contains("error") ? response.body : std::string();
        return fail(task, liveErrorFromGraphAnswer(500, body));
    }
    fail(task, liveUnreadableAnswer("The copy's progress was not readable."));
}

std::shared_ptr<LiveOperation> LiveConnectClient::getWithPath(const std::string& path, Delegate delegate,
                                                              const std::string& userState) {
    auto task = makeTask(path, "GET", std::move(delegate), userState);
    run(task, graphCallForGet(path));
    return task->operation;
}

std::shared_ptr<LiveOperation> LiveConnectClient::postWithPath(const std::string& path, const nlohmann::json& dictBody,
                                                               Delegate delegate, const std::string& userState) {
    auto task = makeTask(path, "POST", std::move(delegate), userState);
    run(task, graphCallForPost(path, dictBody));
    return task->operation;
}

namespace {

// Adds the eTag condition to a call that could be built; a refused one passes through with its
// error. Under If-Match the service answers 412 when the item has changed since that eTag, and
// send reports this as a failure.
Result<GraphCall> boundTo(Result<GraphCall> call, const std::string& ifMatch) {
    if (call) call.value().ifMatch = ifMatch;
    return call;
}

}  // namespace

std::shared_ptr<LiveOperation> LiveConnectClient::putWithPath(const std::string& path, const nlohmann::json& dictBody,
                                                              Delegate delegate, const std::string& userState,
                                                              const std::string& ifMatch) {
    auto task = makeTask(path, "PUT", std::move(delegate), userState);
    run(task, boundTo(graphCallForPut(path, dictBody), ifMatch));
    return task->operation;
}

std::shared_ptr<LiveOperation> LiveConnectClient::deleteWithPath(const std::string& path, Delegate delegate,
                                                                 const std::string& userState, const std::string& ifMatch) {
    auto task = makeTask(path, "DELETE", std::move(delegate), userState);
    run(task, boundTo(graphCallForDelete(path), ifMatch));
    return task->operation;
}

// Takes two loop turns: the first finds the destination's real id, the second, posted by run,
// sends the move. Finding the id may need a request of its own, so it is posted as well, and
// nothing is sent before the caller holds the operation.
std::shared_ptr<LiveOperation> LiveConnectClient::moveFromPath(const std::string& path, const std::string& destination,
                                                               Delegate delegate, const std::string& userState,
                                                               const std::string& ifMatch) {
    auto task = makeTask(path, "MOVE", std::move(delegate), userState);
    auto self = shared_from_this();
    RunLoop::main().post(
        [self, task, path, destination, ifMatch] {
            self->withFolderId(task, destination, [self, task, path, ifMatch](const std::string& folderId) {
                self->run(task, boundTo(graphCallForMove(path, folderId), ifMatch));
            });
        },
        "live MOVE " + path);
    return task->operation;
}

// Needs up to two ids before the copy can be sent: the folder's when the destination is a root
// alias, and the user's drive id when the destination names no drive. Ids already remembered cost
// no request.
std::shared_ptr<LiveOperation> LiveConnectClient::copyFromPath(const std::string& path, const std::string& destination,
                                                               Delegate delegate, const std::string& userState) {
    auto task = makeTask(path, "COPY", std::move(delegate), userState);
    // The copy lands in the destination's drive, and its record names it there.
    task->driveId = liveDriveOf(destination);
    auto self = shared_from_this();
    RunLoop::main().post(
        [self, task, path, destination] {
            self->withFolderId(task, destination, [self, task, path](const std::string& folderId) {
                // The drive id fetched below goes into the copy request alone. task->driveId stays
                // empty, so readCopyMonitor looks the finished copy up by its bare id.
                if (!task->driveId.empty()) return self->run(task, graphCallForCopy(path, folderId));
                self->withDriveId(task, [self, task, path, folderId](const std::string& driveId) {
                    self->run(task, graphCallForCopy(path, folderId, driveId));
                });
            });
        },
        "live COPY " + path);
    return task->operation;
}

}  // namespace platform::clouds::live
