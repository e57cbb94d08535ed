#pragma once
// Tests whose administrator paths run AdminController's install with this
// test program as the application (the installer itself a stand-in): the
// controller rightly starts no install for a copy its user may change, and a
// user who is not root installs through pkexec. They run as root in a build
// made by root and skip elsewhere, saying why. Header only.

#include "engine/admin/AdminController.h"
#include "platform/core/tests/support/RootOnly.h"

#include <string>
#include <vector>

namespace qv::test {

// Why such a test cannot run here, by the controller's own look before it
// installs; empty when nothing stands in the way.
inline std::string whyTheHelperCannotBeInstalled()
{
    AdminController::Configuration configuration;
    configuration.runInstaller = [](const std::vector<std::string>&) { return AdminController::InstallerRun(); };
    const AdminController controller(configuration);
    const AdminController::InstallObstacles obstacles = controller.installObstacles();
    std::string why;
    if (obstacles.notInstalledForAllUsers)
        why = "needs a build only root may change: the helper is installed only for a copy installed for all users "
              "(root's, closed to other writers), and this test program is not one";
    if (obstacles.noPkexec)
        why += std::string(why.empty() ? "" : "; ") + "needs root or pkexec: another user installs the helper "
               "through pkexec, which is not installed";
    return why;
}

} // namespace qv::test
