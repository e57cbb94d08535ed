#pragma once
// AdminController::singleton() linked to a fake helper under `root`: every
// install the controller runs consents at once (or answers as `installer`
// does, when one is given), and the helper's socket answers as
// FakeHelperSocket does. When this goes, the controller's link is
// shut down and its configuration reset.

#include "engine/admin/AdminController.h"
#include "engine/tests/support/FakeHelperSocket.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::test {

class ScopedFakeAdminHelper {
public:
    using Installer = std::function<int(const std::vector<std::string>& installerArguments)>;

    explicit ScopedFakeAdminHelper(const std::string& root, Installer installer = {})
    {
        paths_.root = root;
        std::filesystem::create_directories(paths_.socketFolder());
        std::filesystem::create_directories(paths_.configurationFolder());
        AdminController::Configuration configuration;
        configuration.paths = paths_;
        configuration.version = "1.2.3";
        // Root's and closed to others: a copy installed for all users, which
        // the controller installs the helper for, whoever built the tests.
        configuration.applicationExecutable = "/bin/sh";
        // The installer is a stand-in: no pkexec is looked for.
        configuration.runsAsRoot = [] { return true; };
        configuration.isCurrentUserAdmin = [] { return false; };
        if (installer)
            configuration.runInstaller = std::move(installer);
        else
            configuration.runInstaller = [](const std::vector<std::string>&) { return 0; }; // the administrator consents
        AdminController::singleton().configure(configuration);
        helper_ = std::make_unique<FakeHelperSocket>(paths_.socket());
    }
    ~ScopedFakeAdminHelper()
    {
        AdminController::singleton().shutdown();
        AdminController::singleton().configure({});
    }
    ScopedFakeAdminHelper(const ScopedFakeAdminHelper&) = delete;
    ScopedFakeAdminHelper& operator=(const ScopedFakeAdminHelper&) = delete;

    AdminController& controller() { return AdminController::singleton(); }
    FakeHelperSocket& helper() { return *helper_; }

private:
    HelperPaths paths_;
    std::unique_ptr<FakeHelperSocket> helper_;
};

} // namespace qv::test
