#pragma once
// A fresh session and an application with its settings read, for the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "penmark_app/penmark_app.h"
#include "testkit/temp_dir.h"

namespace penmark_app_test {

class AppTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        session = File("session");
        setenv("COMPANION_SESSION", session.c_str(), 1);
        PenmarkHelpLog().clear();
    }
    void TearDown() override {
        delete app;
        app = nullptr;
        unsetenv("COMPANION_SESSION");
    }
    // The application after its settings were read.
    void Start() {
        app = new CPenmarkApp;
        ASSERT_TRUE(app->InitSettings());
    }
    std::string session;
    CPenmarkApp* app = nullptr;
};

}  // namespace penmark_app_test
