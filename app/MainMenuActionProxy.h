#pragma once
// The target of the main menu's scan, navigation and collector commands: it
// hands each one to the page that owns it, whichever widget has the focus.
// The pages register a QObject each whose invokable methods carry the actions'
// names (`Q_INVOKABLE void goBack(QObject* sender)`) and, for validation,
// `Q_INVOKABLE bool validateMenuItem(QAction* item)`, which answers whether the
// item is enabled and sets its title, visibility and check mark; a page
// without it enables nothing.
//
// Menu items carry their action's name in the property "qvAction"; the menu
// bar validates them each time a menu opens and before a key runs one.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace qv::app {

class MainMenuActionProxy final : public QObject {
    Q_OBJECT
public:
    enum class Target { SourcePage, ReportPage };
    static constexpr const char* kActionProperty = "qvAction";

    // Which page handles each action.
    static const QHash<QByteArray, Target>& actionTargets();
    static bool handlesAction(const QByteArray& action) { return actionTargets().contains(action); }

    void setTarget(Target target, QObject* object);
    QObject* target(Target target) const;

    // False when the page is missing or has no such action.
    bool performAction(const QByteArray& action, QObject* sender);
    bool validateMenuItem(QAction* item) const;

private:
    QObject* targetForAction(const QByteArray& action) const;

    QPointer<QObject> sourcePage_;
    QPointer<QObject> reportPage_;
};

// The action name a menu item carries (empty for none).
QByteArray MenuItemAction(const QAction* item);
// Asks `target` whether the item is enabled: its validateMenuItem(QAction*).
bool ValidateMenuItemWithTarget(QObject* target, QAction* item);

} // namespace qv::app
