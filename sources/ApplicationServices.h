#pragma once
// What the source controllers and the scan queues need of the application
// beyond its pages: whether it is the active application, the desktop
// notifications it posts, and the score it keeps of recovered space. The
// application installs these singletons at start-up; until then singleton()
// is null and callers skip the call. Main thread only.

#include <cstdint>
#include <string>

namespace qv {

class Application {
public:
    virtual ~Application() = default;
    static Application* singleton();
    static void setSingleton(Application* application);

    virtual bool isActive() const = 0;
};

class DefinedNotifications {
public:
    virtual ~DefinedNotifications() = default;
    static DefinedNotifications* singleton();
    static void setSingleton(DefinedNotifications* notifications);

    virtual void notifyScanComplete(const std::string& name, double seconds) = 0;
    virtual void notifyScanFailed(const std::string& name, const std::string& errorMessage) = 0;
};

class ScoreManager {
public:
    virtual ~ScoreManager() = default;
    static ScoreManager* singleton();
    static void setSingleton(ScoreManager* manager);

    virtual void deletionDidCompleteRecoveringBytes(uint64_t bytes, uint16_t sizeMathBase, bool hasErrors) = 0;
};

} // namespace qv
