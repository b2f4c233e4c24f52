/*
 * Sets up what the UI tests share: a reset application with a key window, and controllers that
 * record their life-cycle calls. Controllers made through screen() get the fixture's own log, so
 * the calls of several screens line up in one list and a test can compare their order as plain
 * strings.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiDriver.h"
#include "support/TestEnvironment.h"

namespace platform::ui {

// A screen that writes every life-cycle call it gets into a shared log, as "<name>.<call>".
class RecordingController : public ViewController {
public:
    RecordingController(std::string name, std::shared_ptr<std::vector<std::string>> log, std::string nib = {})
        : ViewController(std::move(nib)), m_name(std::move(name)), m_log(std::move(log)) {}
    std::string className() const override { return m_name; }
    void viewDidLoad() override { m_log->push_back(m_name + ".didLoad"); }
    void viewWillAppear(bool) override { m_log->push_back(m_name + ".willAppear"); }
    void viewDidAppear(bool) override { m_log->push_back(m_name + ".didAppear"); }
    void viewWillDisappear(bool) override { m_log->push_back(m_name + ".willDisappear"); }
    void viewDidDisappear(bool) override { m_log->push_back(m_name + ".didDisappear"); }

private:
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_log;
};

// A fresh application on an iPad profile with a key window, per test.
class UiTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so env and log already exist here. The profile and
    // the reset come before the window, which is made last on the fresh state.
    UiTest() {
        Device::setProfile(DeviceProfile::iPad());
        Application::reset();
        AnimationLog::clear();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
    }
    ~UiTest() override { Application::reset(); }

    std::shared_ptr<RecordingController> screen(const std::string& name) {
        return std::make_shared<RecordingController>(name, log);
    }

    velt::testing::TestEnvironment env;
    // Shared with each recorder, which keeps the log alive for as long as it may still write to
    // it.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Window> window;
};

}  // namespace platform::ui
