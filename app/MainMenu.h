#pragma once
// The main window's menu bar, laid out as Linux desktops lay theirs out: File
// ends with Quit, Edit with Preferences, Help with About. Every item names its
// action (property "qvAction"): the pages' commands go through the
// MainMenuActionProxy, the application-wide ones to the AppDelegate.
//
// One validation serves both ways in: a menu validates its items as it opens
// (the target sets the enabled state, title, visibility and check mark) and
// then hides the separators that would show without items between them; a key
// validates its item again and runs it only when enabled. Each key has one
// binding, an action of the main window, so that a key works whatever the
// menu last showed: Qt ignores the shortcut of a hidden or disabled action,
// and the Alt alternates are hidden while Alt is up. The menu items bind no
// key; each shows its first key after a tab in its text. Escape closes a menu
// and hands the keys back to the window. Texts: table "MainMenu";
// docs/KEYS.md.

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QMenuBar>
#include <QPointer>
#include <QString>

#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace qv::app {

class AppDelegate;

class MainMenu {
public:
    // The property of an item that is shown only while Alt is held (its key
    // holds Alt).
    static constexpr const char* kAlternateProperty = "qvAlternate";

    explicit MainMenu(AppDelegate& delegate);
    ~MainMenu();

    QMenuBar* menuBar() const { return bar_; }
    // An item's title without the key it shows, and that key (empty for none).
    static QString itemTitle(const QAction* item);
    static QString itemKeys(const QAction* item);
    // The item of an action (the first one), or null.
    QAction* itemForAction(const QByteArray& action) const;
    QList<QAction*> itemsForAction(const QByteArray& action) const;
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* scanMenu() const { return scanMenu_; }
    const std::vector<QMenu*>& menus() const { return menus_; }
    // Validates each item of the menu as its target answers.
    void validateMenu(QMenu* menu) const;

    // The window's action that carries an item's keys, and the one a key
    // sequence belongs to (null for none).
    QAction* keyActionForItem(const QAction* item) const;
    QAction* keyActionForKeys(const QKeySequence& keys) const;
    // Runs the item of the key when its validation allows: true when it ran.
    bool performKeys(const QKeySequence& keys) const;
    // Validates the item and runs its command when enabled: true when it ran.
    bool runItem(QAction* item) const;

private:
    QMenu* addMenu(const char* key);
    QAction* addItem(QMenu* menu, const QString& title, const QByteArray& action,
                     const QList<QKeySequence>& keys = {});
    QAction* addItem(QMenu* menu, const char* key, const QByteArray& action, const QList<QKeySequence>& keys = {});
    bool validateItem(QAction* item) const;
    static void showKeys(QAction* item);
    void perform(QAction* item) const;

    AppDelegate& delegate_;
    QPointer<QMenuBar> bar_;
    QPointer<QWidget> keyWindow_;
    QObject* escape_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* scanMenu_ = nullptr;
    std::vector<QMenu*> menus_;
    // Item and the window's action that carries its keys.
    std::vector<std::pair<QAction*, QPointer<QAction>>> keyActions_;
};

} // namespace qv::app
