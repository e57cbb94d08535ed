#pragma once
// The running application as main() assembles it once this process is the
// instance that runs: the texts, the skins, the services, the main window and
// the application delegate with its menu bar. The keys test under Xvfb
// assembles the same application through it. Lives as long as the event loop.

#include <memory>
#include <string>

namespace qv {
class MainQueueQtBinding;
namespace window {
class MainWindowController;
}
} // namespace qv

namespace qv::app {

class AppDelegate;
class Application;
class DefinedNotifications;

// Installs the texts the user reads, from
// <the program's folder>/../share/quorvanta/texts/en.texts unless a path is given.
void loadTexts(std::string path = {});

class AssembledApplication {
public:
    // The texts come from <the program's folder>/../share/quorvanta/texts/ unless
    // a path is given.
    explicit AssembledApplication(Application& application, const std::string& textsPath = {});
    ~AssembledApplication();
    AssembledApplication(const AssembledApplication&) = delete;
    AssembledApplication& operator=(const AssembledApplication&) = delete;

    window::MainWindowController& mainWindow() const { return *mainWindow_; }
    AppDelegate& delegate() const { return *delegate_; }

private:
    std::unique_ptr<MainQueueQtBinding> mainQueue_;
    std::unique_ptr<window::MainWindowController> mainWindow_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<DefinedNotifications> notifications_;
};

} // namespace qv::app
