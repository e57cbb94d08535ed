/*
 * Routes a menu command, known by its name, to one of two registered page objects. A fixed table
 * maps the name to a page slot, the slot yields the registered object or null, and the page is
 * then reached by name through Qt's meta-object system. Running and validating a command share
 * this lookup. The slots are QPointers, so a destroyed page reads as null and its commands are
 * refused.
 */
#include "app/MainMenuActionProxy.h"

#include <QAction>
#include <QMenu>
#include <QMetaMethod>

#include "platform/core/Assert.h"
#include "uikit/styles/Command.h"

namespace qv::app {

namespace {

// Inherited methods count too, since methodCount() covers the base classes. Only the name is
// compared: with other parameters the later invokeMethod() still fails and returns false.
bool hasMethod(const QObject* object, const QByteArray& name)
{
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i)
        if (meta->method(i).name() == name)
            return true;
    return false;
}

} // namespace

QByteArray MenuItemAction(const QAction* item)
{
    return item ? item->property(MainMenuActionProxy::kActionProperty).toByteArray() : QByteArray();
}

bool ValidateMenuItemWithTarget(QObject* target, QAction* item)
{
    // Only the page decides: a method of the action's name is not enough, the
    // command has to be available now.
    if (!target || !item || !hasMethod(target, "validateMenuItem"))
        return false;
    bool enabled = false;
    // The connection has to be direct, because the page's answer is needed when the call returns.
    // invokeMethod() only tells whether the call was made; the answer itself arrives in `enabled`,
    // so both must be true.
    return QMetaObject::invokeMethod(target, "validateMenuItem", Qt::DirectConnection, Q_RETURN_ARG(bool, enabled),
                                     Q_ARG(QAction*, item))
           && enabled;
}

const QHash<QByteArray, MainMenuActionProxy::Target>& MainMenuActionProxy::actionTargets()
{
    static const QHash<QByteArray, Target> table = [] {
        QHash<QByteArray, Target> result;
        for (const char* action : {"scanFolder", "addCloudAccount", "rescanCurrentFolder", "rescanSourceAsLastTime",
                                   "rescanSourceAsAdmin", "rescanSourceAsNormalUser", "emulateScanningError",
                                   "getDisksDescriptions", "getStartupDiskSummary"})
            result.insert(action, Target::SourcePage);
        for (const char* action : {"deleteCollected", "removeAllFromCollector", "goBack", "goForward", "goUp",
                                   "showInFinder", "openInTerminal", "makeScreenshot", "makeMiniature",
                                   "moveAllToCollector", "expandSmallerObjects", "alwaysExpandSmallerObjects",
                                   "selectAll"})
            result.insert(action, Target::ReportPage);
        return result;
    }();
    return table;
}

void MainMenuActionProxy::setTarget(Target target, QObject* object)
{
    (target == Target::SourcePage ? sourcePage_ : reportPage_) = object;
}

QObject* MainMenuActionProxy::target(Target target) const
{
    return target == Target::SourcePage ? sourcePage_.data() : reportPage_.data();
}

QObject* MainMenuActionProxy::targetForAction(const QByteArray& action) const
{
    const auto found = actionTargets().constFind(action);
    // A name outside the table trips the assertion, and so does the empty name of an item without
    // the property. The check below returns null if execution goes on.
    QV_ASSERT(found != actionTargets().constEnd(), "Cannot find target for action %s", action.constData());
    if (found == actionTargets().constEnd())
        return nullptr;
    return target(*found);
}

bool MainMenuActionProxy::performAction(const QByteArray& action, QObject* sender)
{
    QObject* target = targetForAction(action);
    return target && Command(target, action).executeWithSender(sender, false);
}

bool MainMenuActionProxy::validateMenuItem(QAction* item) const
{
    return ValidateMenuItemWithTarget(targetForAction(MenuItemAction(item)), item);
}

} // namespace qv::app
