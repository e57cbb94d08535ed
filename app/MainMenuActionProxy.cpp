#include "app/MainMenuActionProxy.h"

#include <QAction>
#include <QMenu>
#include <QMetaMethod>

#include "platform/core/Assert.h"
#include "uikit/styles/Command.h"

namespace qv::app {

namespace {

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
    if (!target || !item)
        return false;
    if (hasMethod(target, "validateMenuItem")) {
        bool enabled = false;
        if (QMetaObject::invokeMethod(target, "validateMenuItem", Qt::DirectConnection, Q_RETURN_ARG(bool, enabled),
                                      Q_ARG(QAction*, item)))
            return enabled;
    }
    return hasMethod(target, MenuItemAction(item));
}

const QHash<QByteArray, MainMenuActionProxy::Target>& MainMenuActionProxy::actionTargets()
{
    static const QHash<QByteArray, Target> table = [] {
        QHash<QByteArray, Target> result;
        for (const char* action : {"scanFolder", "rescanCurrentFolder", "rescanSourceAsLastTime", "rescanSourceAsAdmin",
                                   "rescanSourceAsNormalUser", "emulateScanningError", "getDisksDescriptions",
                                   "getStartupDiskSummary"})
            result.insert(action, Target::SourcePage);
        for (const char* action : {"deleteCollected", "removeAllFromCollector", "goBack", "goForward", "goUp",
                                   "showInFinder", "openInTerminal", "makeScreenshot", "makeMiniature",
                                   "moveAllToCollector", "expandSmallerObjects", "alwaysExpandSmallerObjects"})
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
    QV_ASSERT(found != actionTargets().constEnd(), "Cannot find target for action %s", action.constData());
    if (found == actionTargets().constEnd())
        return nullptr;
    return target(*found);
}

QAction* MainMenuActionProxy::addAction(QMenu* menu, const QString& title, const QByteArray& action)
{
    QAction* item = menu->addAction(title);
    item->setProperty(kActionProperty, action);
    connect(item, &QAction::triggered, this, [this, item, action] {
        // A shortcut may fire while the menu has not been validated.
        if (validateMenuItem(item))
            performAction(action, item);
    });
    return item;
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
