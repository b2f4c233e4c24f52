// How fast the page sees the result of a tap: an action posted over loopback, applied on the main loop,
// and the changed snapshot received on the event stream, 1,000 times; and how large the snapshot of a
// 10,000-row folder is as the page gets it, against the UI layer's full tree of the same window.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "web/PageServer.h"
#include "web/RequestGuard.h"
#include "web/ScreenPublisher.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// A run that records fewer than this many taps ends with exit code 1, whatever the percentiles
// say.
constexpr int kTaps = 1000;
constexpr int kRows = 10000;

class Folder : public ui::TableViewDataSource {
public:
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return kRows; }
    // Builds a new cell for each call, so what the table holds for a row depends only on path.row
    // and the same row gives the same text each time.
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, ui::IndexPath path) override {
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "file");
        cell->textLabel()->setText("Document " + std::to_string(path.row) + ".pdf");
        cell->detailTextLabel()->setText("1.2 MB, modified 12/14/2026");
        cell->imageView()->setImage(ui::Image::named("pdf_classic.png"));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

// Takes its own copy so that sorting leaves the caller's order alone. The list must not be empty,
// since size() - 1 would wrap round; main returns before calling it with no latencies. For 1,000
// values, 0.50 reads index 500 and 0.99 reads index 990, and the min keeps a p of 1.0 on the last
// value.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main() {
    const auto home = std::filesystem::temp_directory_path() / ("bench-ui-" + std::to_string(::getpid()));
    foundation::AppHome::setCurrent(std::make_shared<foundation::AppHome>(home));
    if (auto prepared = foundation::AppHome::current().prepare(); !prepared) {
        std::fprintf(stderr, "bench_ui: %s\n", prepared.error().message.c_str());
        return 1;
    }
    auto loop = std::make_shared<foundation::RunLoop>(std::make_shared<foundation::RealClock>());
    foundation::RunLoop::setMain(loop);
    ui::Device::setProfile(ui::DeviceProfile::iPad());

    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto counter = std::make_shared<ui::Label>(ui::Rect{10, 30, 300, 20});
    auto button = std::make_shared<ui::Button>(ui::Rect{10, 60, 100, 40});
    int taps = 0;
    // The handler holds counter and taps by reference, which works because both live in main until
    // the loop has ended. Each tap writes a new number, so every tap changes the snapshot and has
    // a text of its own to look for.
    button->addTarget(ui::control_event::kTouchUpInside, [&](ui::Control&) { counter->setText("taps " + std::to_string(++taps)); });
    auto folder = std::make_shared<Folder>();
    auto table = std::make_shared<ui::TableView>(ui::Rect{0, 110, 768, 894});
    table->setDataSource(folder);
    table->reloadData();
    window->addSubview(counter);
    window->addSubview(button);
    window->addSubview(table);

    velt::web::PageServer server;
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "bench_ui: %s\n", started.error().message.c_str());
        return 1;
    }
    // This snapshot is built outside the timed stretch and gives the byte count printed below; the
    // ratio uses the size of the timed one.
    const std::string pageSize = std::to_string(server.publisher().snapshot().dump().size());
    const auto fullStart = Clock::now();
    const std::string full = ui::Snapshot::ofWindow(*window).dump();
    const double fullMs = std::chrono::duration<double, std::milli>(Clock::now() - fullStart).count();
    const auto pageStart = Clock::now();
    const std::string page = server.publisher().snapshot().dump();
    const double pageMs = std::chrono::duration<double, std::milli>(Clock::now() - pageStart).count();

    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // The token goes out twice, as the cookie whose name depends on the port and as a header of
    // its own. Both client threads only read these headers.
    const httplib::Headers headers{{"Host", host}, {"Cookie", velt::web::RequestGuard::cookieName(server.port()) + "=" + server.token()}, {"X-Velt-Token", server.token()}};
    // Guards stream and streaming, which the reader and the tapper share. The latencies need no
    // lock: only the tapper touches them until it is joined.
    std::mutex mutex;
    std::condition_variable arrived;
    std::string stream;
    bool streaming = true;
    std::thread reader([&] {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(std::chrono::seconds(30));
        // Get does not return while events keep coming; httplib ends the request when this
        // receiver returns false. The receiver looks at streaming only when bytes arrive, so a
        // quiet stream does not notice the change by itself.
        client.Get("/events", headers, [&](const char* data, std::size_t length) {
            std::lock_guard lock(mutex);
            stream.append(data, length);
            arrived.notify_all();
            return streaming;
        });
    });
    std::vector<double> latencies;
    std::thread tapper([&] {
        httplib::Client client("127.0.0.1", server.port());
        // Without this, the system may hold back a small write while earlier bytes are
        // unacknowledged, and that delay would count as latency.
        client.set_tcp_nodelay(true);
        const std::string tap = nlohmann::json{{"type", "tap"}, {"target", button->objectId()}}.dump();
        for (int i = 1; i <= kTaps; ++i) {
            // The closing quote keeps tap 1 from matching "taps 10", and the opening one ties the
            // match to the start of the text.
            const std::string expected = "\"taps " + std::to_string(i) + "\"";
            const auto start = Clock::now();
            auto answer = client.Post("/api/action", headers, tap, "application/json");
            // The lock is taken only after the answer to the POST, so the reader can append in the
            // meantime. If the event came before the answer, the condition already holds and the
            // wait returns at once.
            std::unique_lock lock(mutex);
            const bool seen = arrived.wait_for(lock, std::chrono::seconds(5), [&] { return stream.find(expected) != std::string::npos; });
            if (!answer || answer->status != 200 || !seen) {
                std::fprintf(stderr, "bench_ui: tap %d was not seen\n", i);
                break;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // Cleared while the lock is still held, so the next search sees only bytes that came
            // after this tap and stays short.
            stream.clear();
        }
        {
            std::lock_guard lock(mutex);
            streaming = false;
        }
        // Posted rather than called here, so that quit runs on the loop's own thread. It is
        // reached after a failed tap too, or run() below would not return.
        loop->post([&] { loop->quit(); });
    });
    loop->run();
    tapper.join();
    // Stopping comes before joining the reader, which could otherwise sit out its 30 s read
    // timeout on a silent stream.
    server.stop();
    reader.join();
    std::filesystem::remove_all(home);

    std::printf("bench_ui: %d-row folder snapshot: page %s bytes in %.2f ms; full UI tree %zu bytes in %.2f ms (%.0fx larger)\n",
                kRows, pageSize.c_str(), pageMs, full.size(), fullMs, static_cast<double>(full.size()) / static_cast<double>(page.size()));
    if (latencies.empty()) return 1;
    const double p50 = percentile(latencies, 0.50);
    const double p99 = percentile(latencies, 0.99);
    std::printf("bench_ui: tap to updated snapshot over loopback, %zu taps: p50 %.2f ms, p99 %.2f ms (goal: p50 < 30 ms, p99 < 100 ms): %s\n",
                latencies.size(), p50, p99, p50 < 30 && p99 < 100 ? "met" : "NOT met");
    // Missing the latency goal changes only the printed word, not the exit code.
    return latencies.size() == kTaps ? 0 : 1;
}
