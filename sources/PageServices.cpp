/*
 * Keeps one process-wide pointer per interface; each setter overwrites its pointer and the
 * matching getter returns it unchecked, null included.
 */
#include "sources/PageServices.h"

namespace qv {
namespace {

// These pointers own nothing: whoever installs a controller keeps it alive while installed, and
// sets null before destroying it, so that callers skip the call.
ReportPageController* reportPage = nullptr;
SourcePageController* sourcePage = nullptr;
MainWindowController* mainWindow = nullptr;
DockProgressController* dockProgress = nullptr;

} // namespace

ReportPageController* ReportPageController::singleton() { return reportPage; }
void ReportPageController::setSingleton(ReportPageController* controller) { reportPage = controller; }
SourcePageController* SourcePageController::singleton() { return sourcePage; }
void SourcePageController::setSingleton(SourcePageController* controller) { sourcePage = controller; }
MainWindowController* MainWindowController::singleton() { return mainWindow; }
void MainWindowController::setSingleton(MainWindowController* controller) { mainWindow = controller; }
DockProgressController* DockProgressController::singleton() { return dockProgress; }
void DockProgressController::setSingleton(DockProgressController* controller) { dockProgress = controller; }

} // namespace qv
