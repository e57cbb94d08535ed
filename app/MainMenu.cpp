#include "app/MainMenu.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "app/AppDelegate.h"
#include "app/MenuSeparators.h"
#include "platform/core/LocalizedText.h"
#include "uikit/styles/Command.h"
#include "window/MainWindowController.h"
#include "window/SourcePageController.h"

namespace qv::app {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(localizedString("MainMenu", key));
}

QKeySequence keys(QKeyCombination combination)
{
    return QKeySequence(combination);
}

// The property that holds the key an item shows (the first of its keys).
constexpr const char* kShownKeysProperty = "qvShownKeys";

// Escape in a menu of the bar closes it and gives the keys back to the
// window. Qt's own Escape leaves the bar in keyboard mode with the focus, so
// the page's keys (arrows, Space, Return, Backspace) would go to the bar.
class MenuEscape final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            menu->hide();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

MainMenu::MainMenu(AppDelegate& delegate)
    : delegate_(delegate), bar_(new QMenuBar()), keyWindow_(delegate.mainWindowController().window())
{
    bar_->setObjectName(QStringLiteral("MainMenu"));
    bar_->setNativeMenuBar(false);
    escape_ = new MenuEscape(bar_);

    fileMenu_ = addMenu("MainMenu_File");
    addItem(fileMenu_, "MainMenu_ScanFolder", "scanFolder", {keys(Qt::CTRL | Qt::Key_O)});
    if (window::SourcePageController* sources = delegate.mainWindowController().sourcePageViewController()) {
        const QStringList titles = sources->connectAccountTitles();
        if (!titles.isEmpty())
            fileMenu_->addSeparator();
        for (qsizetype i = 0; i < titles.size(); ++i)
            addItem(fileMenu_, titles[i], "addCloudAccount")->setData(int(i));
    }
    fileMenu_->addSeparator();
    addItem(fileMenu_, "MainMenu_Close", "close", {keys(Qt::CTRL | Qt::Key_W)});
    addItem(fileMenu_, "MainMenu_Quit", "terminate", {keys(Qt::CTRL | Qt::Key_Q)});

    QMenu* edit = addMenu("MainMenu_Edit");
    addItem(edit, "MainMenu_SelectAll", "selectAll", {keys(Qt::CTRL | Qt::Key_A)});
    edit->addSeparator();
    addItem(edit, "MainMenu_Preferences", "showPreferences", {keys(Qt::CTRL | Qt::Key_Comma)});

    scanMenu_ = addMenu("MainMenu_Scan");
    addItem(scanMenu_, "MainMenu_Rescan", "rescanSourceAsLastTime", {keys(Qt::CTRL | Qt::Key_R)});
    addItem(scanMenu_, "MainMenu_RescanAsAdmin", "rescanSourceAsAdmin", {keys(Qt::CTRL | Qt::ALT | Qt::Key_R)})
        ->setProperty(kAlternateProperty, true);
    addItem(scanMenu_, "MainMenu_RescanAsNormalUser", "rescanSourceAsNormalUser")->setProperty(kAlternateProperty, true);
    addItem(scanMenu_, "MainMenu_RescanCurrentFolder", "rescanCurrentFolder");
    scanMenu_->addSeparator();
    addItem(scanMenu_, "MainMenu_MoveAllToCollector", "moveAllToCollector");
    addItem(scanMenu_, "MainMenu_RemoveAllFromCollector", "removeAllFromCollector");
    // Not Ctrl+Backspace: that key collects the selection; a countdown takes
    // a key of its own.
    addItem(scanMenu_, "MainMenu_DeleteCollected", "deleteCollected", {keys(Qt::SHIFT | Qt::Key_Delete)});

    QMenu* go = addMenu("MainMenu_Go");
    addItem(go, "MainMenu_Back", "goBack",
            {keys(Qt::CTRL | Qt::Key_BracketLeft), keys(Qt::ALT | Qt::Key_Left), keys(Qt::Key_Backspace)});
    addItem(go, "MainMenu_Forward", "goForward", {keys(Qt::CTRL | Qt::Key_BracketRight), keys(Qt::ALT | Qt::Key_Right)});
    // At the topmost folder the delegate turns both into Ctrl+Shift+Up.
    addItem(go, "MainMenu_Up", "goUp", {keys(Qt::CTRL | Qt::Key_Up), keys(Qt::ALT | Qt::Key_Up)});
    go->addSeparator();
    addItem(go, "MainMenu_ShowSourcePage", "showSourcePage", {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)});
    go->addSeparator();
    addItem(go, "MainMenu_ShowInFinder", "showInFinder");
    addItem(go, "MainMenu_OpenInTerminal", "openInTerminal");

    QMenu* view = addMenu("MainMenu_View");
    addItem(view, "MainMenu_ExpandSmallerObjects", "expandSmallerObjects");
    addItem(view, "MainMenu_AlwaysExpandSmallerObjects", "alwaysExpandSmallerObjects");
    view->addSeparator();
    addItem(view, "MainMenu_MakeScreenshot", "makeScreenshot");
    addItem(view, "MainMenu_MakeMiniature", "makeMiniature");
    view->addSeparator();
    QAction* fullScreen = addItem(view, "MainMenu_ToggleFullScreen", "toggleFullScreen", {keys(Qt::Key_F11)});
    // A key held past the repeat delay (or a press whose release a busy
    // machine delivers late) would leave full screen again on its repeat.
    if (QAction* key = keyActionForItem(fullScreen))
        key->setAutoRepeat(false);

    QMenu* tools = addMenu("MainMenu_Tools");
    addItem(tools, "MainMenu_DiskUtility", "launchDiskUtility");

    QMenu* help = addMenu("MainMenu_HelpMenu");
    addItem(help, "MainMenu_Help", "showHelp", {keys(Qt::Key_F1)});
    help->addSeparator();
    addItem(help, "MainMenu_HomePage", "openProductHomePage");
    addItem(help, "MainMenu_X", "openProductX");
    addItem(help, "MainMenu_TermsOfUse", "openProductTermsOfUse");
    addItem(help, "MainMenu_PrivacyPolicy", "openProductPrivacyPolicy");
    help->addSeparator();
    addItem(help, "MainMenu_ProvideFeedback", "provideFeedback");
    addItem(help, "MainMenu_RequestSupport", "requestSupport");
    help->addSeparator();
    addItem(help, "MainMenu_CheckForUpdates", "checkForUpdates");
    addItem(help, "MainMenu_About", "showAbout");
}

MainMenu::~MainMenu()
{
    for (auto& [item, key] : keyActions_)
        delete key.data();
    delete bar_.data();
}

QMenu* MainMenu::addMenu(const char* key)
{
    QMenu* menu = bar_->addMenu(text(key));
    menus_.push_back(menu);
    menu->installEventFilter(escape_);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { validateMenu(menu); });
    return menu;
}

QAction* MainMenu::addItem(QMenu* menu, const char* key, const QByteArray& action, const QList<QKeySequence>& keys)
{
    return addItem(menu, text(key), action, keys);
}

QAction* MainMenu::addItem(QMenu* menu, const QString& title, const QByteArray& action,
                           const QList<QKeySequence>& keys)
{
    QAction* item = menu->addAction(title);
    item->setProperty(MainMenuActionProxy::kActionProperty, action);
    QObject::connect(item, &QAction::triggered, item, [this, item] { runItem(item); });
    if (keys.isEmpty() || !keyWindow_)
        return item;
    // The keys' one binding: an action of the main window, which answers
    // whatever the menu last showed (Qt drops the shortcut of a hidden or
    // disabled action, and an item's state is current only while its menu is
    // open). The item binds nothing: it only shows its first key, after a
    // tab as menus show keys, also once its title changes.
    auto* key = new QAction(keyWindow_);
    key->setObjectName(QString::fromLatin1("key:" + action));
    key->setShortcuts(keys);
    key->setShortcutContext(Qt::WindowShortcut);
    keyWindow_->addAction(key);
    QObject::connect(key, &QAction::triggered, item, [this, item] { runItem(item); });
    keyActions_.emplace_back(item, key);
    item->setProperty(kShownKeysProperty, keys.front().toString(QKeySequence::NativeText));
    showKeys(item);
    QObject::connect(item, &QAction::changed, item, [item] { showKeys(item); });
    return item;
}

QString MainMenu::itemTitle(const QAction* item)
{
    return item ? item->text().section(QLatin1Char('\t'), 0, 0) : QString();
}

QString MainMenu::itemKeys(const QAction* item)
{
    return item ? item->property(kShownKeysProperty).toString() : QString();
}

void MainMenu::showKeys(QAction* item)
{
    const QString keys = itemKeys(item);
    if (keys.isEmpty())
        return;
    const QString shown = itemTitle(item) + QLatin1Char('\t') + keys;
    // Setting the text emits changed() again, which then finds it shown.
    if (item->text() != shown)
        item->setText(shown);
}

QAction* MainMenu::itemForAction(const QByteArray& action) const
{
    const QList<QAction*> items = itemsForAction(action);
    return items.isEmpty() ? nullptr : items.front();
}

QList<QAction*> MainMenu::itemsForAction(const QByteArray& action) const
{
    QList<QAction*> items;
    for (QMenu* menu : menus_)
        for (QAction* item : menu->actions())
            if (MenuItemAction(item) == action)
                items.append(item);
    return items;
}

QAction* MainMenu::keyActionForItem(const QAction* item) const
{
    for (const auto& [each, key] : keyActions_)
        if (each == item)
            return key;
    return nullptr;
}

QAction* MainMenu::keyActionForKeys(const QKeySequence& keys) const
{
    for (const auto& [item, key] : keyActions_)
        if (key && key->shortcuts().contains(keys))
            return key;
    return nullptr;
}

bool MainMenu::performKeys(const QKeySequence& keys) const
{
    for (const auto& [item, key] : keyActions_)
        if (key && key->shortcuts().contains(keys))
            return runItem(item);
    return false;
}

bool MainMenu::validateItem(QAction* item) const
{
    return delegate_.validateMenuItem(item);
}

void MainMenu::validateMenu(QMenu* menu) const
{
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || MenuItemAction(item).isEmpty())
            continue;
        item->setEnabled(validateItem(item));
    }
    hideExtraSeparators(menu);
}

bool MainMenu::runItem(QAction* item) const
{
    // An alternate's key holds Alt: the command is the one the menu shows
    // while Alt is held, whatever the menu last showed.
    const bool alternate = item->property(kAlternateProperty).toBool();
    if (alternate)
        delegate_.trackAlternates(true);
    const bool enabled = validateItem(item);
    if (enabled)
        perform(item);
    if (alternate)
        delegate_.trackAlternates(false);
    return enabled;
}

void MainMenu::perform(QAction* item) const
{
    const QByteArray action = MenuItemAction(item);
    if (MainMenuActionProxy::handlesAction(action))
        delegate_.menuActionProxy().performAction(action, item);
    else
        Command(&delegate_, action).executeWithSender(item, false);
}

} // namespace qv::app

