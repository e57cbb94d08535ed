#pragma once
// The main window's menu bar. Every item names its action (property
// "qvAction"): the pages' commands go through the MainMenuActionProxy, the
// application-wide ones to the AppDelegate. Each menu validates its items when
// it opens and then hides the separators that would show without items
// between them. Texts: table "MainMenu".

#include <QByteArray>
#include <QKeySequence>
#include <QMenuBar>
#include <QPointer>

#include <vector>

class QAction;
class QMenu;


namespace qv::app {

class AppDelegate;

class MainMenu {
public:
    explicit MainMenu(AppDelegate& delegate);
    ~MainMenu();

    QMenuBar* menuBar() const { return bar_; }
    // The item of an action (the first one), or null.
    QAction* itemForAction(const QByteArray& action) const;
    QMenu* scanMenu() const { return scanMenu_; }
    const std::vector<QMenu*>& menus() const { return menus_; }
    // Enables each item of the menu as its target answers.
    void validateMenu(QMenu* menu) const;

private:
    QMenu* addMenu(const char* key);
    QAction* addItem(QMenu* menu, const char* key, const QByteArray& action, const QKeySequence& shortcut = {});

    AppDelegate& delegate_;
    QPointer<QMenuBar> bar_;
    QMenu* scanMenu_ = nullptr;
    std::vector<QMenu*> menus_;
};

} // namespace qv::app
