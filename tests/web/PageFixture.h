#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "SourceDir.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"
#include "web/PageServer.h"
#include "web/RequestGuard.h"

namespace velt::web::testing {

// The element with this id in a snapshot tree, or none.
inline const nlohmann::json* findNode(const nlohmann::json& node, std::uint64_t id) {
    if (node.value("id", std::uint64_t(0)) == id) return &node;
    if (!node.contains("children")) return nullptr;
    for (const auto& child : node["children"]) {
        if (auto found = findNode(child, id)) return found;
    }
    return nullptr;
}

// A table of "Row <n>" rows that remembers which rows were tapped.
class NumberedRows : public platform::ui::TableViewDataSource, public platform::ui::TableViewDelegate {
public:
    explicit NumberedRows(int count) : m_count(count) {}
    int tableViewNumberOfRowsInSection(platform::ui::TableView&, int) override { return m_count; }
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath path) override {
        auto cell = std::make_shared<platform::ui::TableViewCell>(platform::ui::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("Row " + std::to_string(path.row));
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath path) override { tapped.push_back(path.row); }

    std::vector<int> tapped;

private:
    int m_count;
};

// A window with a label and a button that changes it, a table of rows, and the page server on a free
// loopback port. Requests run on another thread while this one turns the main loop, as in the program.
class PageFixture : public ::testing::Test {
protected:
    explicit PageFixture(int rows = 20, std::chrono::milliseconds headDeadline = std::chrono::seconds(10))
        : rows(std::make_shared<NumberedRows>(rows)) {
        platform::ui::Device::setProfile(platform::ui::DeviceProfile::iPad());
        platform::ui::Application::reset();
        window = std::make_shared<platform::ui::Window>();
        window->makeKeyAndVisible();
        label = std::make_shared<platform::ui::Label>(platform::ui::Rect{10, 30, 200, 20});
        label->setText("Waiting");
        button = std::make_shared<platform::ui::Button>(platform::ui::Rect{10, 60, 100, 40});
        button->setTitle("Change");
        button->addTarget(platform::ui::control_event::kTouchUpInside, [this](platform::ui::Control&) { label->setText("Changed"); });
        table = std::make_shared<platform::ui::TableView>(platform::ui::Rect{0, 120, 768, 600});
        table->setDataSource(this->rows);
        table->setDelegate(this->rows);
        table->reloadData();
        window->addSubview(label);
        window->addSubview(button);
        window->addSubview(table);
        PageServerOptions options;
        options.webFolder = std::string(VELT_SOURCE_DIR) + "/resources/web";
        options.imagesFolder = std::string(VELT_SOURCE_DIR) + "/resources/images";
        options.headDeadline = headDeadline;
        // As the program's sign-in sessions do: a return taken is reported once its sign-in ends.
        options.openUrlHook = [this](const std::string& url) {
            redirects.push_back(url);
            const auto state = url.find("state=");
            if (redirectTaken) server->reportSignIn(state == std::string::npos ? "" : url.substr(state + 6, url.find('&', state) - state - 6), redirectOutcome);
            return redirectTaken;
        };
        server = std::make_unique<PageServer>(options);
        auto started = server->start();
        EXPECT_TRUE(started.ok()) << started.error().message;
    }
    ~PageFixture() override {
        server.reset();
        platform::ui::Application::reset();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
    std::string cookie() const { return velt::web::RequestGuard::cookieName(server->port()) + "=" + server->token(); }

    // Runs `request` on its own thread and turns the main loop until it answers (at most 10 s).
    template <typename Request>
    auto whileLoopRuns(Request request) {
        auto answer = std::async(std::launch::async, std::move(request));
        env.loop().runUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            platform::foundation::Seconds(10));
        return answer.get();
    }

    httplib::Result send(const std::string& method, const std::string& path, httplib::Headers headers, std::string body = {}) {
        return whileLoopRuns([&, headers = std::move(headers), body = std::move(body)]() {
            httplib::Client client("127.0.0.1", server->port());
            client.set_connection_timeout(std::chrono::seconds(5));
            client.set_read_timeout(std::chrono::seconds(10));
            if (method == "POST") return client.Post(path, headers, body, "application/json");
            return client.Get(path, headers);
        });
    }

    // A request as the page makes it: our Host, the session cookie and, for a change, the token header.
    httplib::Result fromPage(const std::string& method, const std::string& path, std::string body = {}) {
        return send(method, path, {{"Host", host()}, {"Cookie", cookie()}, {"X-Velt-Token", server->token()}}, std::move(body));
    }

    velt::testing::TestEnvironment env;
    std::shared_ptr<NumberedRows> rows;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::Label> label;
    std::shared_ptr<platform::ui::Button> button;
    std::shared_ptr<platform::ui::TableView> table;
    std::vector<std::string> redirects;
    bool redirectTaken = true;
    platform::foundation::Status redirectOutcome;
    std::unique_ptr<PageServer> server;
};

}  // namespace velt::web::testing
