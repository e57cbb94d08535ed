#pragma once
// What tests and benchmarks of the summary share.

#include "chart/tests/support/IgnoringReportViewEvents.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/skin/Skins.h"
#include "window/report/SummaryViewController.h"

namespace qv::test {

// The page as the summary sees it: a title item, a current folder and a
// selection set by the test; buttons made from their action numbers.
class SummaryTestPage final : public IgnoringReportViewEvents<SummaryViewControllerDelegate> {
public:
    Item* title = nullptr;
    DirectoryItem* current = nullptr;
    Item* selected = nullptr;
    uint8_t sender = 1;

    Item* summaryViewControllerWantsCurrentTitleItem(SummaryViewController*) override { return title; }
    Item* summaryViewControllerWantsSelectedItem(SummaryViewController*, uint8_t* outSender) override
    {
        if (outSender)
            *outSender = sender;
        return selected;
    }
    bool summaryViewControllerWantsIsDragging(SummaryViewController*) override { return false; }
    bool summaryViewControllerWantsSnapshotsNeedRescan(SummaryViewController*) override { return false; }
    DirectoryItem* summaryViewControllerWantsCurrentDirectory(SummaryViewController*) override { return current; }
    std::optional<ButtonDescription> summaryViewControllerWantsButtonDescription(
        SummaryViewController*, uint64_t action, std::shared_ptr<IXButtonStyles>* styles) override
    {
        if (styles)
            *styles = ReportPageStylesShared()->summaryButtonAction();
        return ButtonDescription::buttonWithTitle(QStringLiteral("Action %1").arg(action),
                                                  Command::commandWithTarget(nullptr, action == 2 ? "rescanSourceAsAdmin"
                                                                                                  : "other"));
    }
    void summaryViewControllerUserWillRequestContextMenuOnTitle(SummaryViewController*, bool) override {}
};

} // namespace qv::test
