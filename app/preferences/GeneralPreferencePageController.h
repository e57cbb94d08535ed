#pragma once
// The general page: automatic update checks, the score after deletions (the
// inverse of "don't show the score"), and sharing anonymous usage data
// (stored only: nothing is sent). Without an update feed nothing can be
// checked: the update box is then unticked and disabled, and a line below it
// says why.

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/preferences/PreferencePageController.h"

namespace qv {

struct GeneralPreferenceBindings {
    std::function<bool()> automaticUpdates;
    std::function<void(bool)> setAutomaticUpdates;
    std::function<bool()> hasUpdateFeed;
    std::function<bool()> showScore;
    std::function<void(bool)> setShowScore;
    std::function<bool()> shareAnalytics;
    std::function<void(bool)> setShareAnalytics;

    // The application's own settings and model objects.
    static GeneralPreferenceBindings standard();
};

class GeneralPreferencePageController final : public PreferencePageControllerProtocol {
public:
    explicit GeneralPreferencePageController(GeneralPreferenceBindings bindings = GeneralPreferenceBindings::standard());
    ~GeneralPreferencePageController() override;

    QWidget* pageView() override { return pageView_; }
    QSize initialSize() const override { return initialSize_; }
    QString tabTitle() const override;
    QIcon tabIcon() const override;
    void pageWillShow() override { refresh(); }

    QCheckBox* automaticUpdatesButton() const { return automaticUpdatesButton_; }
    // Why the update box is disabled; hidden while a feed is set.
    QLabel* automaticUpdatesReason() const { return automaticUpdatesReason_; }
    QCheckBox* showScoreButton() const { return showScoreButton_; }
    QCheckBox* shareAnalyticsButton() const { return shareAnalyticsButton_; }

private:
    void refresh();

    GeneralPreferenceBindings bindings_;
    QPointer<QWidget> pageView_;
    QCheckBox* automaticUpdatesButton_;
    QLabel* automaticUpdatesReason_;
    QCheckBox* showScoreButton_;
    QCheckBox* shareAnalyticsButton_;
    QSize initialSize_;
};

} // namespace qv
