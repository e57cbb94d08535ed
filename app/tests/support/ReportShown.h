#pragma once
// For the tests that scan a folder in the assembled application: a scan
// started while a report shows leaves that report in place until the new
// one is complete, so "a report shows" is no sign that the scan ended.

#include <string>

#include "app/tests/support/CommandFixture.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "window/MainWindowController.h"
#include "window/report/ReportPageController.h"

namespace qv::test {

// Whether the window shows, slid in place, the report of the source at `path`.
inline bool isShowingReportOf(window::MainWindowController& window, const std::string& path)
{
    if (!window.isShowingReportPage() || window.isSlidingPages())
        return false;
    const window::ReportPageController* report = window.reportPageViewController();
    const SourceController* controller = report ? report->sourceController() : nullptr;
    return controller && controller->source() && controller->source()->path() == path
           && report->currentDirectory();
}

// Runs the event loop until the window shows the report of `path`; false
// when it did not within `milliseconds`.
inline bool waitForReportOf(window::MainWindowController& window, const std::string& path,
                            int milliseconds = 60000)
{
    return runEventsUntil([&] { return isShowingReportOf(window, path); }, milliseconds);
}

} // namespace qv::test
