#pragma once
// The about window: the about view on the left, the drifting credits on the
// right, over the skin's dark background. It follows the score while it
// exists, animates only while shown, and comes back after a restart when it
// was open at quit.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/about/ABAboutView.h"
#include "app/about/CRCreditsView.h"
#include "app/score/ScoreManager.h"

class QMenu;

namespace qv::app {
class ScoreSocialMenu;
}

namespace qv {

class BackgroundView;

class AboutWindowController final : public QObject,
                                    private CRCreditsViewDelegate,
                                    private app::ScoreManagerObserver {
public:
    static constexpr const char* kRestorationIdentifier = "AboutWindow";
    static constexpr int kFirstYear = 2024;

    static AboutWindowController& singleton();
    static void resetSingleton();
    static void show();
    static void registerForRestoration();

    // "%(Key)$@" placeholders replaced by the texts of table "AboutWindow";
    // inserted text is never scanned again.
    static QString substituteLocalizableCredits(const QString& markup);
    // Our own credits, before substitution; the end year not below 2024.
    static QString creditsMarkup(int endYear);
    static QString formatAppVersionString();

    void startAnimation();
    void stopAnimation();
    QWidget* window() const { return window_; }
    // The window itself: the drawn background everything lies on.
    BackgroundView* backgroundView() const;
    ABAboutView* aboutView() const { return aboutView_; }
    CRCreditsView* creditsView() const { return creditsView_; }
    // Tests replace the browser.
    void setURLOpener(std::function<bool(const QUrl&)> opener) { openURL_ = std::move(opener); }

    void creditsViewUserDidClickHyperlink(CRCreditsView* view, const QString& url) override;

private:
    AboutWindowController();
    ~AboutWindowController() override;
    void scoreManagerDidChangeFirstDate(app::ScoreManager* manager) override;
    void scoreManagerDidChangeRecoveredBytes(app::ScoreManager* manager) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> window_;
    ABAboutView* aboutView_ = nullptr;
    CRCreditsView* creditsView_ = nullptr;
    std::unique_ptr<QMenu> shareMenu_;
    app::ScoreSocialMenu* socialMenu_ = nullptr;
    std::function<bool(const QUrl&)> openURL_;
};

} // namespace qv
