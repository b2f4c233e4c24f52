#include <charconv>
#include <fstream>

#include "platform/foundation/Json.h"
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
    m_routes.get("/files/", isLettersAndDigits, [this](const HttpRequest& request, HttpResponse& response) {
        serveFile(request, response);
    });
    m_routes.get("/pictures/", isLettersAndDigits, [this](const HttpRequest& request, HttpResponse& response) {
        servePicture(request, response);
    });
    m_routes.post("/api/picture/", isDigits, [this](const HttpRequest& request, HttpResponse& response) {
        takePicture(request, response);
    });
}

void PageServer::serveFile(const HttpRequest& request, HttpResponse& response) {
    auto path = m_files->lookup(request.matches[1]);
    std::error_code ec;
    const auto size = path ? fs::file_size(*path, ec) : 0;
    auto stream = path && !ec ? std::make_shared<std::ifstream>(*path, std::ios::binary) : nullptr;
    if (!stream || !*stream) {
        response.status = 404;
        response.setContent("No such file.\n", "text/plain");
        return;
    }
    const std::string type = ContentTypes::forFile(*path);
    const bool download = request.hasParam("download") || !ContentTypes::isViewable(type);
    response.setHeader("Content-Disposition", std::string(download ? "attachment" : "inline") +
                                                   "; filename*=UTF-8''" + encodedFileName(path->filename().string()));
    // A file from a cloud must never run script as this server's page: outside the browser's own PDF
    // viewer, it is shown as a sandboxed document of no origin.
    if (type != "application/pdf") response.setHeader("Content-Security-Policy", "sandbox");
    response.setHeader("Content-Type", type);
    response.streamLength = size;
    response.stream = [stream](const BodyWriter& write) {
        std::vector<char> buffer(kChunk);
        while (stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || stream->gcount() > 0) {
            if (!write(std::string_view(buffer.data(), static_cast<std::size_t>(stream->gcount())))) return false;
        }
        return stream->eof();
    };
}

void PageServer::servePicture(const HttpRequest& request, HttpResponse& response) {
    auto picture = m_pictures->lookup(request.matches[1]);
    if (!picture) {
        response.status = 404;
        response.setContent("No such picture.\n", "text/plain");
        return;
    }
    // An id never stands for other bytes, so the browser may keep the picture as long as it likes.
    response.setHeader("Cache-Control", "private, max-age=31536000, immutable");
    response.setHeader("Content-Security-Policy", "sandbox");
    const auto& bytes = *picture->bytes;
    response.setContent(std::string(bytes.begin(), bytes.end()), picture->type);
}

void PageServer::takePicture(const HttpRequest& request, HttpResponse& response) {
    // The target comes first: a request that names no element the page could have shown stores nothing.
    const std::string& digits = request.matches[1];
    std::uint64_t target = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), target);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) {
        response.status = 400;
        response.setContent(nlohmann::json{{"error", "no element has that id"}}.dump(), "application/json");
        return;
    }
    auto stored = m_camera->store(request.body);
    if (!stored) {
        response.status = stored.error().code == CameraUpload::TooLarge ? 413 : 415;
        response.setContent(nlohmann::json{{"error", stored.error().message}}.dump(), "application/json");
        return;
    }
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
