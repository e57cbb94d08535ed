/*
 * Keeps one pointer for each application service, null until its setter is called. The setters
 * neither delete the former object nor take ownership of the new one, so whoever installs a
 * service must set null before destroying it.
 */
#include "sources/ApplicationServices.h"

namespace qv {
namespace {

Application* application = nullptr;
DefinedNotifications* notifications = nullptr;
ScoreManager* scoreManager = nullptr;
AppDelegate* appDelegate = nullptr;

} // namespace

Application* Application::singleton() { return application; }
void Application::setSingleton(Application* value) { application = value; }
DefinedNotifications* DefinedNotifications::singleton() { return notifications; }
void DefinedNotifications::setSingleton(DefinedNotifications* value) { notifications = value; }
ScoreManager* ScoreManager::singleton() { return scoreManager; }
void ScoreManager::setSingleton(ScoreManager* value) { scoreManager = value; }
AppDelegate* AppDelegate::singleton() { return appDelegate; }
void AppDelegate::setSingleton(AppDelegate* value) { appDelegate = value; }

} // namespace qv
