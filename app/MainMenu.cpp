#include "app/MainMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "app/AppDelegate.h"
#include "app/MenuSeparators.h"
#include "platform/core/LocalizedText.h"
#include "uikit/styles/Command.h"

namespace qv::app {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(localizedString("MainMenu", key));
}

} // namespace

MainMenu::MainMenu(AppDelegate& delegate) : delegate_(delegate), bar_(new QMenuBar())
{
    bar_->setObjectName(QStringLiteral("MainMenu"));
    bar_->setNativeMenuBar(false);

    QMenu* application = addMenu("MainMenu_Application");
    addItem(application, "MainMenu_About", "showAbout");
    addItem(application, "MainMenu_Preferences", "showPreferences", QKeySequence::Preferences);
    addItem(application, "MainMenu_CheckForUpdates", "checkForUpdates");
    application->addSeparator();
    addItem(application, "MainMenu_Quit", "terminate", QKeySequence::Quit);

    QMenu* file = addMenu("MainMenu_File");
    addItem(file, "MainMenu_ScanFolder", "scanFolder", QKeySequence::Open);
    file->addSeparator();
    addItem(file, "MainMenu_Close", "close", QKeySequence::Close);

    scanMenu_ = addMenu("MainMenu_Scan");
    addItem(scanMenu_, "MainMenu_Rescan", "rescanSourceAsLastTime", QKeySequence(Qt::CTRL | Qt::Key_R));
    addItem(scanMenu_, "MainMenu_RescanAsAdmin", "rescanSourceAsAdmin");
    addItem(scanMenu_, "MainMenu_RescanAsNormalUser", "rescanSourceAsNormalUser");
    addItem(scanMenu_, "MainMenu_RescanCurrentFolder", "rescanCurrentFolder");
    scanMenu_->addSeparator();
    addItem(scanMenu_, "MainMenu_MoveAllToCollector", "moveAllToCollector");
    addItem(scanMenu_, "MainMenu_RemoveAllFromCollector", "removeAllFromCollector");
    addItem(scanMenu_, "MainMenu_DeleteCollected", "deleteCollected", QKeySequence(Qt::CTRL | Qt::Key_Backspace));

    QMenu* go = addMenu("MainMenu_Go");
    addItem(go, "MainMenu_Back", "goBack", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    addItem(go, "MainMenu_Forward", "goForward", QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    addItem(go, "MainMenu_Up", "goUp", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
    go->addSeparator();
    addItem(go, "MainMenu_ShowSourcePage", "showSourcePage", QKeySequence(Qt::CTRL | Qt::Key_1));
    go->addSeparator();
    addItem(go, "MainMenu_ShowInFinder", "showInFinder");
    addItem(go, "MainMenu_OpenInTerminal", "openInTerminal");

    QMenu* view = addMenu("MainMenu_View");
    addItem(view, "MainMenu_ExpandSmallerObjects", "expandSmallerObjects");
    addItem(view, "MainMenu_AlwaysExpandSmallerObjects", "alwaysExpandSmallerObjects");
    view->addSeparator();
    addItem(view, "MainMenu_MakeScreenshot", "makeScreenshot");
    addItem(view, "MainMenu_MakeMiniature", "makeMiniature");

    QMenu* tools = addMenu("MainMenu_Tools");
    addItem(tools, "MainMenu_DiskUtility", "launchDiskUtility");

    QMenu* help = addMenu("MainMenu_Help");
    addItem(help, "MainMenu_Help", "showHelp", QKeySequence::HelpContents);
    help->addSeparator();
    addItem(help, "MainMenu_HomePage", "openProductHomePage");
    addItem(help, "MainMenu_X", "openProductX");
    addItem(help, "MainMenu_TermsOfUse", "openProductTermsOfUse");
    addItem(help, "MainMenu_PrivacyPolicy", "openProductPrivacyPolicy");
    help->addSeparator();
    addItem(help, "MainMenu_ProvideFeedback", "provideFeedback");
    addItem(help, "MainMenu_RequestSupport", "requestSupport");
}

MainMenu::~MainMenu()
{
    delete bar_.data();
}

QMenu* MainMenu::addMenu(const char* key)
{
    QMenu* menu = bar_->addMenu(text(key));
    menus_.push_back(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { validateMenu(menu); });
    return menu;
}

QAction* MainMenu::addItem(QMenu* menu, const char* key, const QByteArray& action, const QKeySequence& shortcut)
{
    QAction* item = nullptr;
    if (MainMenuActionProxy::handlesAction(action)) {
        item = delegate_.menuActionProxy().addAction(menu, text(key), action);
    } else {
        item = menu->addAction(text(key));
        item->setProperty(MainMenuActionProxy::kActionProperty, action);
        AppDelegate* delegate = &delegate_;
        QObject::connect(item, &QAction::triggered, delegate,
                         [delegate, item, action] {
                             // A shortcut may fire while the menu has not been validated.
                             if (delegate->validateMenuItem(item))
                                 Command(delegate, action).executeWithSender(item, false);
                         });
    }
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    // Shortcuts work while the main window is active, also with the menu closed.
    item->setShortcutContext(Qt::WindowShortcut);
    return item;
}

QAction* MainMenu::itemForAction(const QByteArray& action) const
{
    for (QMenu* menu : menus_)
        for (QAction* item : menu->actions())
            if (MenuItemAction(item) == action)
                return item;
    return nullptr;
}

void MainMenu::validateMenu(QMenu* menu) const
{
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || MenuItemAction(item).isEmpty())
            continue;
        item->setEnabled(delegate_.validateMenuItem(item));
    }
    hideExtraSeparators(menu);
}

} // namespace qv::app
