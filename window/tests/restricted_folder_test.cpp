// A folder its user may not read, opened as the user opens folders: from the
// command line, by Scan Folder and by a drop on the window. Each is taken,
// scanned as far as the user can, marked restricted, and its row's menu
// offers the administrator's scan; nothing is refused in the yellow bar. Run
// as root, the steps run again in a child as nobody, for whom a closed folder
// is closed (setpriv drops the rights). A picture goes to build/screenshots/.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "chart/TPRing.h"
#include "engine/tests/support/ScanFixtures.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "sources/DirectorySource.h"
#include "sources/SourceController.h"
#include "sources/SourceRowButtons.h"
#include "sources/VolumeSource.h"
#include "sources/VolumeSourceList.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/ScopeBar.h"
#include "window/SourcePageController.h"
#include "window/SourceRowView.h"

namespace qv::window {
namespace {

constexpr const char* kBaseVariable = "QV_RESTRICTED_FOLDER_BASE";
constexpr const char* kPicturesVariable = "QV_RESTRICTED_FOLDER_PICTURES";

void setUpApplication()
{
    static int argc = 1;
    static char name[] = "restricted_folder_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quorvanta-test-restricted"));
    QCoreApplication::setApplicationName(QStringLiteral("restricted-%1").arg(QCoreApplication::applicationPid()));
    const std::string texts = qEnvironmentVariable("QV_SOURCE_DIR").toStdString() + "/resources/texts/en.texts";
    if (auto table = TextTable::load(texts, nullptr))
        setTextProvider(std::make_shared<const TextTable>(std::move(*table)));
    DialogSkinInitialize(TPRingTable::outerRadius());
    static MainQueueQtBinding binding;
}

bool runUntil(const std::function<bool()>& condition, int turns = 4000)
{
    for (int i = 0; i < turns && !condition(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        dispatch::MainLoop::drain();
        ::usleep(2000);
    }
    return condition();
}

// Three closed folders, one per way in, each holding a file.
void makeClosedFolders(const std::string& base)
{
    for (const char* name : {"command-line", "scan-folder", "dropped"}) {
        const std::string folder = base + "/" + name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
        test::writeFile(folder + "/inside.bin", 4096);
        ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
    }
}

// The steps, as a user who may not read the folders.
void openClosedFolders(const std::string& base, const QString& pictures)
{
    ASSERT_NE(::access((base + "/dropped").c_str(), R_OK), 0) << "the folders must be closed to this user";
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    // The machine's disk, which can be scanned as administrator.
    auto volumes = std::make_shared<VolumeSourceList>();
    auto disk = test::makeVolume("/", HardDiskSolidState, DiskTypeLocal, "nvme0n1");
    disk->diskProperties()->setScannableAsAdmin(true);
    volumes->insertSource(disk, VolumeSourceList::NotFound);
    MainWindowController main(volumes);
    main.window()->resize(820, 600);
    main.showWindow();
    SourcePageController& page = *main.sourcePageViewController();

    struct Way {
        const char* name;
        std::function<void(const std::string&)> open;
    } ways[] = {
        {"command-line",
         [&](const std::string& path) {
             EXPECT_EQ(main.applicationOpenFile(path), MainWindowController::kOpenFileScan);
         }},
        {"scan-folder",
         [&](const std::string& path) {
             page.scanFolder();
             QFileDialog* dialog = page.scanFolderDialog();
             ASSERT_NE(dialog, nullptr);
             dialog->setDirectory(QString::fromStdString(base));
             dialog->selectFile(QString::fromStdString(path));
             QMetaObject::invokeMethod(dialog, "accept");
         }},
        {"dropped",
         [&](const std::string& path) {
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
             EXPECT_TRUE(main.draggingEntered(&data)) << "the drop is offered";
             EXPECT_TRUE(main.performDragOperation(&data)) << "and taken";
             main.draggingEnded();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string path = base + "/" + way.name;
        way.open(path);
        SourceController* controller = nullptr;
        ASSERT_TRUE(runUntil([&] { return (controller = page.controllerForPath(path)) != nullptr; }))
            << "the folder became a source";
        ASSERT_TRUE(runUntil([&] { return !controller->isScanning() && !controller->isWaiting(); }));
        auto* folder = dynamic_cast<DirectorySource*>(controller->source());
        ASSERT_NE(folder, nullptr);
        controller->refreshSourceAsync();
        EXPECT_TRUE(runUntil([&] { return folder->isRestricted() || folder->isFullyRestricted(); }))
            << "the folder is marked restricted";
        EXPECT_FALSE(page.errorScopeBar().isShowing()) << "nothing was refused";

        // The row's menu, as it opens, offers the administrator's scan.
        SourceRowView* row = page.rowViewForController(controller);
        ASSERT_NE(row, nullptr);
        QMenu* menu = row->menuFor(controller->overviewButtonMenu());
        ASSERT_NE(menu, nullptr);
        emit menu->aboutToShow();
        bool offered = false;
        QStringList titles;
        for (QAction* action : menu->actions()) {
            titles << action->text();
            if (action->isVisible() && action->isEnabled()
                && (action->text() == QString::fromStdString(localizedString("SourcePageView", "Source_Menu_ScanAsAdmin"))
                    || action->text().contains(QStringLiteral("as Administrator"))))
                offered = true;
        }
        EXPECT_TRUE(offered) << titles.join(QStringLiteral(" | ")).toStdString();
    }
    runUntil([] { return false; }, 50);
    const QImage picture = main.window()->grab().toImage();
    if (pictures.isEmpty())
        test::saveScreenshot(picture, QStringLiteral("restricted_folders_source_page.png"));
    else
        EXPECT_TRUE(picture.save(pictures + QStringLiteral("/restricted_folders_source_page.png")));
}

TEST(RestrictedFolderTest, AFolderTheUserCannotReadOpensRestrictedWithTheAdministratorsScan)
{
    setUpApplication();
    const QString childBase = qEnvironmentVariable(kBaseVariable);
    if (!childBase.isEmpty()) {
        openClosedFolders(childBase.toStdString(), qEnvironmentVariable(kPicturesVariable));
        return;
    }
    test::TempDir base;
    ::chmod(base.path().c_str(), 0755);
    // Opened again at the end, so that the folder can be removed.
    struct Reopen {
        std::string base;
        ~Reopen()
        {
            for (const char* name : {"command-line", "scan-folder", "dropped"})
                ::chmod((base + "/" + name).c_str(), 0755);
        }
    } reopen{base.path()};
    makeClosedFolders(base.path());
    if (HasFatalFailure())
        return;
    if (::getuid() != 0) {
        openClosedFolders(base.path(), {});
        return;
    }
    // Root reads every folder: the steps run again as nobody.
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) << "setpriv is needed";
    test::TempDir pictures;
    ::chmod(pictures.path().c_str(), 0777);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kBaseVariable), QString::fromStdString(base.path()));
    environment.insert(QString::fromLatin1(kPicturesVariable), QString::fromStdString(pictures.path()));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(pictures.path()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(pictures.path()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                 QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=RestrictedFolderTest.*")});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    const QImage picture(QString::fromStdString(pictures.path()) + "/restricted_folders_source_page.png");
    EXPECT_FALSE(picture.isNull());
    test::saveScreenshot(picture, QStringLiteral("restricted_folders_source_page.png"));
}

} // namespace
} // namespace qv::window
