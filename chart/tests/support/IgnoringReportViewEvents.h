#pragma once
// A test delegate's answer to a report view's user events it has no use for:
// `IgnoringReportViewEvents<SomeViewControllerDelegate>` leaves the test to
// write only the calls it cares about.

#include "chart/ReportViewController.h"

namespace qv::test {

template <typename Delegate>
class IgnoringReportViewEvents : public Delegate {
public:
    void reportViewControllerUserWillRequestContextMenu(ReportViewControllerProtocol*) override {}
    void reportViewControllerUserDidSelectItem(ReportViewControllerProtocol*, Item*, bool) override {}
    void reportViewControllerUserDidResetSelection(ReportViewControllerProtocol*) override {}
    void reportViewControllerUserDidClickItem(ReportViewControllerProtocol*, Item*) override {}
    void reportViewControllerUserDidCommandClickItem(ReportViewControllerProtocol*, Item*) override {}
    void reportViewControllerUserDidCheckItem(ReportViewControllerProtocol*, Item*) override {}
    void reportViewControllerUserDidUncheckItem(ReportViewControllerProtocol*, Item*) override {}
    void reportViewControllerUserDidStartDraggingItem(ReportViewControllerProtocol*, Item*, QPointF,
                                                      const QEvent*) override
    {
    }
    void reportViewControllerMouseDidMove(ReportViewControllerProtocol*) override {}
    void reportViewControllerWantsToRefreshMouse(ReportViewControllerProtocol*) override {}
    void reportViewControllerWantsBlockUserInput(ReportViewControllerProtocol*) override {}
    void reportViewControllerWantsUnblockUserInput(ReportViewControllerProtocol*) override {}
};

} // namespace qv::test
