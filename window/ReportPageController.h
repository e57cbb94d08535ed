#pragma once
// The report page: the chart of the bound source controller's scanned tree,
// with the source's name and size under it and the source's name in the
// title strip. One source controller at a time is bound; calls about any
// other are ignored. The summary list, the collector and the scope bars join
// it with their own work.

#include <QWidget>

#include <memory>

#include "chart/NormalColorScheme.h"
#include "sources/PageServices.h"
#include "window/PageViewController.h"

class QLabel;

namespace qv {

class TitleToolbarHostedViewItem;
class TreePieView;

namespace window {

class ReportPageController final : public qv::ReportPageController, public PageViewController {
public:
    ReportPageController();
    ~ReportPageController() override;

    // Binds the controller and shows its tree (null unbinds).
    void setSourceController(SourceController* controller);
    TreePieView* chartView() const { return chart_; }
    QString captionText() const;

    // PageViewController
    QWidget* view() const override { return view_; }
    void setViewFrame(const QRect& frame) override;
    void setViewHidden(bool hidden) override;
    void updateLayout() override;
    ToolbarHostedViewItem* titlebarItem() const override;
    void didSlide(bool slidIn) override;

    // qv::ReportPageController
    void countdownDidStart(SourceController*) override {}
    void countdownDidTick(SourceController*) override {}
    void countdownDidStop(SourceController*) override {}
    void deletionProgressDidUpdate(SourceController*, double, uint8_t) override {}
    void deletionDidFinish(SourceController* controller) override;
    void showErrorScopeBarMessage(const std::string&, const SourceButtonDescription*) override {}
    void hideErrorScopeBar() override {}
    void deletionIncompleteInTableDidDismiss() override {}
    void sourceDidMount() override {}
    void sourceDidUnmount() override {}
    DirectoryItem* currentDirectory() const override;
    SourceController* sourceController() const override { return sourceController_.get(); }

private:
    void showTree();

    std::shared_ptr<SourceController> sourceController_;
    QWidget* view_;
    TreePieView* chart_;
    QLabel* caption_;
    NormalColorScheme scheme_;
    std::unique_ptr<TitleToolbarHostedViewItem> titleItem_;
};

} // namespace window
} // namespace qv
