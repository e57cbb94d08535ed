#include "platform/qtdispatch/MainQueueQtBinding.h"

#include "platform/dispatch/MainLoop.h"

#include <QSocketNotifier>
#include <QTimer>

namespace qv {

MainQueueQtBinding::MainQueueQtBinding(QObject* parent)
    : QObject(parent)
    , notifier_(new QSocketNotifier(dispatch::MainLoop::eventFd(), QSocketNotifier::Read, this))
{
    // A block may open a nested event loop (a modal dialog); the notifier
    // stays enabled so later blocks still run there, in order.
    connect(notifier_, &QSocketNotifier::activated, this, [] { dispatch::MainLoop::drain(); });
    // Blocks posted before the binding existed.
    QTimer::singleShot(0, this, [] { dispatch::MainLoop::drain(); });
}

} // namespace qv
