/*
 * Shows the bound source's directory tree as a pie chart, with a caption giving its name and total
 * size. Binding a source controller, or a deletion finishing on the bound one, runs showTree,
 * which hands the tree to the chart, caches its colours and rewrites the caption and title before
 * laying out. The controller registers itself as the page singleton while it lives, and owns the
 * widget that parents the chart and the caption.
 */
#include "window/ReportPageController.h"

#include <QLabel>

#include <algorithm>

#include "chart/ColorSchemeFromStyles.h"
#include "chart/TreePieView.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/SizeFormatter.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"
#include "window/ToolbarHostedView.h"

namespace qv::window {

ReportPageController::ReportPageController()
    : view_(new QWidget), chart_(new TreePieView(view_)), caption_(new QLabel(view_)),
      titleItem_(std::make_unique<TitleToolbarHostedViewItem>())
{
    view_->setObjectName(QStringLiteral("ReportPage"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setStyleSheet(QStringLiteral("color: #ececf3; font-size: 15px; background: transparent;"));
    FillColorSchemeFromStyles(scheme_, *ReportPageStylesShared());
    // The chart gets the address of a member, so scheme_ has to outlive it: the destructor body
    // deletes the widgets before the members go.
    chart_->setColorScheme(&scheme_);
    qv::ReportPageController::setSingleton(this);
}

ReportPageController::~ReportPageController()
{
    // Another controller may have taken over the singleton since, and its registration must stay.
    if (qv::ReportPageController::singleton() == this)
        qv::ReportPageController::setSingleton(nullptr);
    delete view_;
}

void ReportPageController::setSourceController(SourceController* controller)
{
    // Shared ownership keeps the controller alive while it is bound; shared_from_this needs it to
    // be held by a shared_ptr already.
    sourceController_ = controller ? controller->shared_from_this() : nullptr;
    showTree();
}

DirectoryItem* ReportPageController::currentDirectory() const
{
    return chart_->currentDirectory();
}

QString ReportPageController::captionText() const
{
    return caption_->text();
}

void ReportPageController::showTree()
{
    Source* source = sourceController_ ? sourceController_->source() : nullptr;
    DirectoryItem* tree = source ? source->topmostDirectory() : nullptr;
    chart_->setTopmostDirectory(tree);
    if (!tree) {
        caption_->clear();
        titleItem_->setTitle({});
        return;
    }
    scheme_.cacheColorsRecursivelyFromDirectory(tree);
    chart_->setCurrentDirectory(tree, {}, {}, false);
    const std::string size = SizeFormatter::formatSize(tree->sizeInBytes(), source->sizeMathBase() ? source->sizeMathBase() : 1000).fullString();
    caption_->setText(QString::fromStdString(source->displayName() + "  ·  " + size));
    titleItem_->setTitle(QString::fromStdString(source->displayName()));
    updateLayout();
}

void ReportPageController::setViewFrame(const QRect& frame)
{
    view_->setGeometry(frame);
    updateLayout();
}

void ReportPageController::setViewHidden(bool hidden)
{
    view_->setHidden(hidden);
}

void ReportPageController::updateLayout()
{
    const QRect bounds = view_->rect();
    const auto styles = ReportPageStylesShared();
    const int captionHeight = 28;
    const double bottom = styles->treePieBottomMargin();
    const double horizontal = styles->treePieHorzMargin();
    const double top = styles->treePieTopMargin();
    chart_->setGeometry(0, 0, bounds.width(), std::max(0, bounds.height() - captionHeight));
    // In a 600 by 400 view with margins of 30 at each side, 20 on top and 40 below, the height
    // left is 400 - 28 - 60 = 312, less than the 540 across, so the diameter is 312 and the centre
    // offset (40 - 20) / 2 = 10.
    const double diameter = std::max(0.0, std::min(bounds.width() - 2 * horizontal,
                                                   bounds.height() - captionHeight - top - bottom));
    chart_->setScaledDiameter(diameter);
    chart_->setCenterOffset(QPointF(0, (bottom - top) / 2));
    caption_->setGeometry(0, bounds.height() - captionHeight - 12, bounds.width(), captionHeight);
}

ToolbarHostedViewItem* ReportPageController::titlebarItem() const
{
    return titleItem_.get();
}

void ReportPageController::didSlide(bool slidIn)
{
    if (slidIn)
        chart_->update();
}

void ReportPageController::deletionDidFinish(SourceController* controller)
{
    if (controller == sourceController_.get())
        showTree();
}

} // namespace qv::window
