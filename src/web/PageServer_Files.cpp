#include <httplib.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/media/ImagePickerController.h"
#include "platform/media/ImagePickerView.h"
#include "platform/ui/Snapshot.h"
#include "web/CameraUpload.h"
#include "web/ContentTypes.h"
#include "web/FileRegistry.h"
#include "web/PageServer.h"
#include "web/PictureRegistry.h"
#include "web/ScreenPublisher.h"

namespace velt::web {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// RFC 5987 form, so any file name survives the header without breaking it.
std::string encodedFileName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::shared_ptr<platform::media::ImagePickerController> pickerFor(platform::ui::Window& window, std::uint64_t id) {
    auto view = std::dynamic_pointer_cast<platform::ui::View>(platform::ui::Snapshot::find(window, id));
    if (!std::dynamic_pointer_cast<platform::media::ImagePickerView>(view)) return nullptr;
    for (; view; view = view->superview()) {
        if (auto picker = std::dynamic_pointer_cast<platform::media::ImagePickerController>(view->owningViewController())) return picker;
    }
    return nullptr;
}

}  // namespace

void PageServer::installFileRoutes() {
    // Ids only: anything with a slash, a dot or an escape is not an id and matches nothing.
    m_server->Get(R"(/files/([A-Za-z0-9]+))", [this](const httplib::Request& request, httplib::Response& response) {
        serveFile(request, response);
    });
    m_server->Get(R"(/pictures/([A-Za-z0-9]+))", [this](const httplib::Request& request, httplib::Response& response) {
        servePicture(request, response);
    });
    m_server->Post(R"(/api/picture/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
        takePicture(request, response);
    });
}

void PageServer::serveFile(const httplib::Request& request, httplib::Response& response) {
    auto path = m_files->lookup(request.matches[1]);
    std::error_code ec;
    const auto size = path ? fs::file_size(*path, ec) : 0;
    auto stream = path && !ec ? std::make_shared<std::ifstream>(*path, std::ios::binary) : nullptr;
    if (!stream || !*stream) {
        response.status = 404;
        response.set_content("No such file.\n", "text/plain");
        return;
    }
    const std::string type = ContentTypes::forFile(*path);
    const bool download = request.has_param("download") || !ContentTypes::isViewable(type);
    response.set_header("Content-Disposition", std::string(download ? "attachment" : "inline") +
                                                   "; filename*=UTF-8''" + encodedFileName(path->filename().string()));
    // A file from a cloud must never run script as this server's page: outside the browser's own PDF
    // viewer, it is shown as a sandboxed document of no origin.
    if (type != "application/pdf") response.set_header("Content-Security-Policy", "sandbox");
    response.set_content_provider(size, type, [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::vector<char> buffer(std::min(length, kChunk));
        stream->clear();
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = stream->gcount();
        return got > 0 && sink.write(buffer.data(), static_cast<std::size_t>(got));
    });
}

void PageServer::servePicture(const httplib::Request& request, httplib::Response& response) {
    auto picture = m_pictures->lookup(request.matches[1]);
    if (!picture) {
        response.status = 404;
        response.set_content("No such picture.\n", "text/plain");
        return;
    }
    // An id never stands for other bytes, so the browser may keep the picture as long as it likes.
    response.headers.erase("Cache-Control");
    response.set_header("Cache-Control", "private, max-age=31536000, immutable");
    response.set_header("Content-Security-Policy", "sandbox");
    const auto& bytes = *picture->bytes;
    response.set_content(std::string(bytes.begin(), bytes.end()), picture->type);
}

void PageServer::takePicture(const httplib::Request& request, httplib::Response& response) {
    auto stored = m_camera->store(request.body);
    if (!stored) {
        response.status = stored.error().code == CameraUpload::TooLarge ? 413 : 415;
        response.set_content(nlohmann::json{{"error", stored.error().message}}.dump(), "application/json");
        return;
    }
    const std::uint64_t target = std::stoull(request.matches[1]);
    answerFromMainLoop(response, [target, name = stored.value(), file = m_camera->folder() / stored.value()](ScreenPublisher& publisher) -> Status {
        auto window = publisher.window();
        auto picker = window ? pickerFor(*window, target) : nullptr;
        const Status taken = picker ? picker->choosePicture(name) : Status(Error{"PageServer", 4, "the camera screen is no longer showing"});
        // The picker holds the picture in memory once it took it; taken or refused, the upload is spent
        // and would otherwise pile up in the scratch folder until the next start.
        std::error_code ec;
        fs::remove(file, ec);
        return taken;
    });
}

}  // namespace velt::web
