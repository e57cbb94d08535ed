#pragma once
// Shows the score's congratulation in one of the window's scope bars: the
// report page's score bar (and the source page's header bar, once it keeps
// one). The bar and its host belong to the window; this only speaks for them.

#include <memory>

#include "app/score/ScoreManager.h"

namespace qv {
class ScopeBar;
class ScopeBarHostProtocol;
} // namespace qv

namespace qv::app {

class ScopeBarScoreHost final : public QObject, public ScoreScopeBarHost {
public:
    ScopeBarScoreHost(ScopeBarHostProtocol& host, ScopeBar& bar, QObject* parent = nullptr);
    // Registers the bar with the score; the returned object is the bar's key.
    static ScopeBarScoreHost* registerBar(ScopeBarHostProtocol& host, ScopeBar& bar, QObject* parent);

    void slideInScopeBar(QObject* bar, bool animated, const QString& message, const QString& splitButtonTitle,
                         QMenu* splitButtonMenu, std::shared_ptr<Command> closeCommand) override;
    void slideOutScopeBar(QObject* bar, bool animated) override;

private:
    ScopeBarHostProtocol& host_;
    ScopeBar& bar_;
};

} // namespace qv::app
