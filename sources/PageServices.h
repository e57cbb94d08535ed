#pragma once
// What the sources and their controllers need of the main window and its
// pages. The window subsystem implements these interfaces and installs its
// singletons at start-up; until then singleton() is null and callers skip the
// call. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class DirectoryItem;
class Source;
class SourceController;
struct SourceButtonDescription;

class ReportPageController {
public:
    virtual ~ReportPageController() = default;
    static ReportPageController* singleton();
    static void setSingleton(ReportPageController* controller);

    // Each acts only when the page shows that controller's source.
    virtual void countdownDidStart(SourceController* controller) = 0;
    // Also when a question holds the countdown or lets it go on
    // (SourceController::isCountdownPaused).
    virtual void countdownDidTick(SourceController* controller) = 0;
    virtual void countdownDidStop(SourceController* controller) = 0;
    virtual void deletionProgressDidUpdate(SourceController* controller, double progress, uint8_t progressPhase) = 0;
    virtual void deletionDidFinish(SourceController* controller) = 0;
    // The button (null for none) is described by the sources; the page makes
    // it a button of its error bar.
    virtual void showErrorScopeBarMessage(const std::string& message,
                                          const SourceButtonDescription* buttonDescription) = 0;
    virtual void hideErrorScopeBar() = 0;
    virtual void deletionIncompleteInTableDidDismiss() = 0;
    // Both only update the state of the delete button.
    virtual void sourceDidMount() = 0;
    virtual void sourceDidUnmount() = 0;
    virtual DirectoryItem* currentDirectory() const = 0;
    // The controller whose report is on the page, or null.
    virtual SourceController* sourceController() const = 0;
};

class SourcePageController {
public:
    virtual ~SourcePageController() = default;
    static SourcePageController* singleton();
    static void setSingleton(SourcePageController* controller);

    // All source controllers of the source list, in list order.
    virtual std::vector<SourceController*> sourceControllers() const = 0;
};

class MainWindowController {
public:
    virtual ~MainWindowController() = default;
    static MainWindowController* singleton();
    static void setSingleton(MainWindowController* controller);

    virtual bool isShowingReportPage() const = 0;
    virtual bool isShowingSourceListPage() const = 0;
    virtual void showSourcePage() = 0;
    virtual bool shouldShowReportForSourceController(SourceController* controller) const = 0;
    virtual void showReportForSourceController(SourceController* controller, bool expandCollector) = 0;
    // The scan queues ask whether the window is on the active workspace.
    virtual bool isWindowOnActiveSpace() const = 0;
};

class DockProgressController {
public:
    virtual ~DockProgressController() = default;
    static DockProgressController* singleton();
    static void setSingleton(DockProgressController* controller);

    // A fraction 0..1; a negative value hides the progress.
    virtual void setCurrentProgress(double progress) = 0;
};

} // namespace qv
