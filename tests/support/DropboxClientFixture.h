/*
 * Records both sides of a Dropbox client's traffic. Requests pass through a transport that copies
 * them on their way to the emulated service, and the outcomes come back to a delegate that keeps
 * them as lines of text and as typed values. The constructor wires this chain and makes a first
 * client, but stores no tokens. A test therefore calls link() before it makes requests, and the
 * client made there reports to the same delegate.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud-emulator/CloudEmulator.h"
#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/InProcessTransport.h"
#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "support/TestEnvironment.h"

namespace dropbox_testing {

// Writes down every answer a rest client gives, in order.
class RecordingDelegate : public platform::clouds::dropbox::DBRestClientDelegate {
public:
    using DBRestClient = platform::clouds::dropbox::DBRestClient;
    using DBMetadata = platform::clouds::dropbox::DBMetadata;
    using DBError = platform::clouds::dropbox::DBError;

    // The event line carries just the path; the full metadata goes into its own list, which
    // finished uploads share.
    void restClientLoadedMetadata(DBRestClient&, const DBMetadata& m) override {
        add("loadedMetadata " + m.path());
        metadata.push_back(m);
    }
    void restClientLoadMetadataFailedWithError(DBRestClient&, const DBError& e) override { fail("loadMetadataFailed", e); }
    // Progress stays out of the events, so a test can compare them whole however many steps a
    // transfer reports. The hook runs after the value is stored and can act in the middle of a
    // transfer.
    void restClientLoadProgressForFile(DBRestClient&, double p, const std::string&) override {
        loadProgress.push_back(p);
        if (onProgress) onProgress();
    }
    void restClientLoadedFile(DBRestClient&, const std::string& dest) override { add("loadedFile " + dest); }
    void restClientLoadFileFailedWithError(DBRestClient&, const DBError& e) override { fail("loadFileFailed", e); }
    void restClientUploadProgressForFileFrom(DBRestClient&, double p, const std::string&, const std::string&) override {
        uploadProgress.push_back(p);
        if (onProgress) onProgress();
    }
    // Both paths are written because the service may store a file under another one than was asked
    // for: "uploadedFile /a.txt as /a (1).txt".
    void restClientUploadedFileFromMetadata(DBRestClient&, const std::string& dest, const std::string&,
                                            const DBMetadata& m) override {
        add("uploadedFile " + dest + " as " + m.path());
        metadata.push_back(m);
    }
    void restClientUploadFileFailedWithError(DBRestClient&, const DBError& e) override { fail("uploadFailed", e); }
    // Created, moved and copied items leave an event with their path but add nothing to the
    // metadata list.
    void restClientCreatedFolder(DBRestClient&, const DBMetadata& m) override { add("createdFolder " + m.path()); }
    void restClientCreateFolderFailedWithError(DBRestClient&, const DBError& e) override { fail("createFolderFailed", e); }
    void restClientDeletedPath(DBRestClient&, const std::string& path) override { add("deletedPath " + path); }
    void restClientDeletePathFailedWithError(DBRestClient&, const DBError& e) override { fail("deleteFailed", e); }
    void restClientMovedPathTo(DBRestClient&, const std::string& from, const DBMetadata& m) override {
        add("moved " + from + " -> " + m.path());
    }
    void restClientMovePathFailedWithError(DBRestClient&, const DBError& e) override { fail("moveFailed", e); }
    void restClientCopiedPathTo(DBRestClient&, const std::string& from, const DBMetadata& m) override {
        add("copied " + from + " -> " + m.path());
    }
    void restClientCopyPathFailedWithError(DBRestClient&, const DBError& e) override { fail("copyFailed", e); }
    // The event names the file and not the link, so the expected line does not depend on what link
    // the service makes up.
    void restClientLoadedSharableLinkForFile(DBRestClient&, const std::string& link, const std::string& path) override {
        add("link " + path);
        links.push_back(link);
    }
    void restClientLoadSharableLinkFailedWithError(DBRestClient&, const DBError& e) override { fail("linkFailed", e); }

    std::vector<std::string> events;
    std::vector<DBMetadata> metadata;
    std::vector<DBError> errors;
    std::vector<std::string> links;
    std::vector<double> loadProgress;
    std::vector<double> uploadProgress;
    std::function<void()> onProgress;

private:
    void add(std::string event) { events.push_back(std::move(event)); }
    // A delete that fails with the message "not found" gives the event "deleteFailed not found".
    // Every failure comes through here, so the errors stand in the same order as the failure lines
    // among the events.
    void fail(const std::string& what, const DBError& e) {
        add(what + " " + e.message);
        errors.push_back(e);
    }
};

// Hands every request on to the emulator, keeping a copy, so that a test can see what went out.
class SentRequests : public platform::net::HttpTransport {
public:
    explicit SentRequests(std::shared_ptr<platform::net::HttpTransport> next) : m_next(std::move(next)) {}
    std::shared_ptr<platform::net::HttpCall> send(platform::net::HttpRequest request,
                                                  platform::net::HttpCallbacks callbacks) override {
        // Copied before the request is moved on. The hook gets a reference into this vector, so it
        // must not send through this transport itself: growing the vector could invalidate that
        // reference.
        requests.push_back(request);
        if (beforeSend) beforeSend(requests.back());
        return m_next->send(std::move(request), std::move(callbacks));
    }
    std::vector<platform::net::HttpRequest> requests;
    // Runs as each request goes out, before the service or the transport reads anything of it.
    std::function<void(const platform::net::HttpRequest&)> beforeSend;

private:
    std::shared_ptr<platform::net::HttpTransport> m_next;
};

// An emulated Dropbox in this process, a session pointed at it and one linked rest client.
class DropboxClientTest : public ::testing::Test {
protected:
    // The ".invalid" domain is reserved and never resolves, so a request that missed the
    // in-process transport could reach no real host.
    static constexpr const char* kBase = "http://emulator.invalid";
    static constexpr const char* kRedirect = "http://127.0.0.1:8765/oauth/dropbox";

    DropboxClientTest();

    // Tokens as a finished sign-in leaves them in the keychain, and the rest client made for it.
    void link();
    // A file in the emulated account, written straight to its folder.
    void putFile(const std::string& path, const std::string& bytes);
    // The leading slash is dropped before joining, since an absolute right-hand path would replace
    // the root: "/docs/a.txt" becomes "files/docs/a.txt" under the service's root.
    std::filesystem::path accountFile(const std::string& path) const;
    std::filesystem::path deviceFile(const std::string& name) { return m_env.home().documents() / name; }
    // Gives an empty string when the file can't be read, so a missing file and an empty one look
    // alike here.
    static std::string readFile(const std::filesystem::path& file);
    // Replaces what the file held. The folder must exist already; putFile() creates it first.
    static void writeFile(const std::filesystem::path& file, const std::string& bytes);

    // Declared first because the emulator's folder is made under its root, and the members after
    // it are built from one another in this order.
    velt::testing::TestEnvironment m_env;
    std::shared_ptr<cloud_emulator::CloudEmulator> m_emulator;
    std::shared_ptr<cloud_emulator::DropboxService> m_service;
    std::shared_ptr<cloud_emulator::InProcessTransport> m_transport;
    std::shared_ptr<SentRequests> m_sent;
    std::shared_ptr<platform::clouds::dropbox::DBSession> m_session;
    // Replaced by link(), so a pointer copied before that still refers to the earlier client.
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_client;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace dropbox_testing
