#pragma once
// For the tests on a private X display (scripts/with-xvfb.sh): the
// application as main() assembles it, its folders and settings in a home of
// the test's own (the X screen's pictures: uikit/tests/support/Screenshots.h).

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "app/AppInfo.h"
#include "app/Application.h"
#include "app/StartUp.h"
#include "uikit/tests/support/Screenshots.h"

namespace qv::test {

// Once per test program; the caller deletes the assembly (the application
// object lives until the program ends).
inline app::AssembledApplication* assembleApplicationInTemporaryHome(app::Application*& outApplication)
{
    static QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    static int argc = 1;
    static char name[] = "quorvanta";
    static char* argv[] = {name, nullptr};
    AppInfo::configureSettings();
    outApplication = new app::Application(argc, argv);
    AppInfo::configureSettings();
    return new app::AssembledApplication(
        *outApplication, qEnvironmentVariable("QV_SOURCE_DIR").toStdString() + "/resources/texts/en.texts");
}

// A suite around the one assembled application of the test program.
class XvfbApplicationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { assembled_ = assembleApplicationInTemporaryHome(application_); }
    static void TearDownTestSuite()
    {
        delete assembled_;
        assembled_ = nullptr;
    }

    static inline app::Application* application_ = nullptr;
    static inline app::AssembledApplication* assembled_ = nullptr;
};

} // namespace qv::test
