/*
 * Adapts a window's scope bar to the interface through which the score manager shows its message.
 * Calls from the manager are passed on to the host together with the stored bar, so the bar
 * argument itself is not used.
 */
#include "app/score/ScopeBarScoreHost.h"

#include "uikit/styles/ButtonDescription.h"
#include "window/ScopeBar.h"

namespace qv::app {

ScopeBarScoreHost::ScopeBarScoreHost(ScopeBarHostProtocol& host, ScopeBar& bar, QObject* parent)
    : QObject(parent), host_(host), bar_(bar)
{
}

ScopeBarScoreHost* ScopeBarScoreHost::registerBar(ScopeBarHostProtocol& host, ScopeBar& bar, QObject* parent)
{
    auto* adapter = new ScopeBarScoreHost(host, bar, parent);
    // The adapter is both key and host, so removeScopeBar() must be given the returned object, not
    // the ScopeBar.
    ScoreManager::singleton().addScopeBar(adapter, adapter);
    return adapter;
}

void ScopeBarScoreHost::slideInScopeBar(QObject*, bool animated, const QString& message, const QString& splitButtonTitle,
                                        QMenu* splitButtonMenu, std::shared_ptr<Command> closeCommand)
{
    host_.slideInScopeBar(bar_, animated, message, ButtonDescription::buttonWithTitle(splitButtonTitle, splitButtonMenu),
                          splitButtonMenu, std::move(closeCommand));
}

void ScopeBarScoreHost::slideOutScopeBar(QObject*, bool animated)
{
    host_.slideOutScopeBar(bar_, animated);
}

} // namespace qv::app
