#include "window/report/ScopeBarViewController.h"

#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/styles/ScopeBarStyles.h"

namespace qv {

ScopeBarViewController::ScopeBarViewController(ScopeBarHostView* host) : host_(host)
{
    const auto styles = ScopeBarStylesShared();
    const double padding = ReportPageStylesShared()->scopeBarRightButtonPadding();
    auto make = [&](std::shared_ptr<ScopeBarSkinStyles> skin) {
        std::shared_ptr<ScopeBar> bar = host_->createScopeBar();
        bar->setStyles(styles);
        bar->setSkinStyles(std::move(skin));
        bar->setRightButtonPadding(padding);
        host_->addScopeBar(bar);
        return bar;
    };
    // The error bar lies above the score bar.
    scoreScopeBar_ = make(styles->whiteSkin());
    errorScopeBar_ = make(styles->yellowSkin());
}

ScopeBarViewController::~ScopeBarViewController() = default;

void ScopeBarViewController::showErrorScopeBarMessage(const QString& message,
                                                      const std::optional<ButtonDescription>& button)
{
    // A bar not laid out yet is put in place at once. The strip itself opens
    // to the bar's height as the bar comes in (it has none while no bar
    // shows), so only its width tells whether it is laid out.
    const bool animated = host_->isVisible() && host_->rootLayer()->bounds().width() > 0;
    shownMessage_ = message;
    host_->slideInScopeBar(*errorScopeBar_, animated, message, button,
                           Command::commandWithTarget(this, "closeErrorScopeBar"));
}

void ScopeBarViewController::hideErrorScopeBar(QObject*)
{
    if (errorScopeBar_->isShowing())
        host_->slideOutScopeBar(*errorScopeBar_, true);
}

void ScopeBarViewController::closeErrorScopeBar(QObject* sender)
{
    const bool wasShowing = errorScopeBar_->isShowing();
    hideErrorScopeBar(sender);
    if (wasShowing)
        emit errorScopeBarWasClosed(shownMessage_);
}

} // namespace qv
