/*
 * Offers to move the running application to the system-wide destination, has the installer program
 * make the copy, and restarts from there. An environment object supplies the paths, the process
 * scan, the disk image lookup, the prompter, the process starter and the quit call; system() fills
 * it from the real machine. An accepted offer either switches to a copy already running at the
 * destination or runs the installer, and only a zero exit status leads on to trashing the old
 * bundle, completion and relaunch. For a bundle on a loop-mounted image, the device and backing
 * file go into the settings before the relaunch, and the next start takes them out and detaches
 * that image.
 */
#include "app/install/MoveToApplicationsFolder.h"

#include "app/CrashCatcher.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"
#include "platform/disks/BlockDevice.h"
#include "platform/disks/DiskOperator.h"
#include "platform/disks/MountInfo.h"
#include "platform/dispatch/MainThreadWait.h"
#include "platform/ipc/HelperInstallation.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <climits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

constexpr const char* kTable = "MoveApplication";

QString text(const char* key)
{
    return QString::fromStdString(localizedString(kTable, key));
}

// Works on the text alone: "/opt/app" gives "/opt", "/opt" gives "/", and "app" gives ".". Both
// "/" and "." are their own parents, which upward walks have to test for.
std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Climbs from the executable's folder to the top, so a CMakeCache.txt in any ancestor counts: for
// /src/build/bin/app the one in /src/build is enough.
bool isBuildTree(const std::string& executable)
{
    for (std::string folder = parentOf(executable);; folder = parentOf(folder)) {
        struct stat status;
        if (::stat((folder == "/" ? std::string("/CMakeCache.txt") : folder + "/CMakeCache.txt").c_str(), &status) == 0)
            return true;
        // The root has been checked by now. Without this exit the loop would never end, because
        // parentOf returns "/" and "." unchanged.
        if (folder == "/" || folder == ".")
            return false;
    }
}

// Looks at whole path components, so "/x/Foo.AppDir/usr" matches while "/x/Foo.AppDir.bak" does
// not.
bool isInsideAppDir(const std::string& folder)
{
    size_t start = 0;
    while (start < folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        const std::string component = folder.substr(start, end - start);
        // The suffix is 7 characters long, so a folder named just ".AppDir" is not taken; the
        // length test also keeps the subtraction from wrapping on short or empty components.
        if (component.size() > 7 && component.compare(component.size() - 7, 7, ".AppDir") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// An empty settingsFile selects the application's default store, any other value an INI file at
// that path. Each call builds a new object, so a value that another process must see soon needs a
// sync().
std::unique_ptr<QSettings> settingsOf(const MoveApplicationEnvironment& environment)
{
    if (environment.settingsFile.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(environment.settingsFile, QSettings::IniFormat);
}

// An unreadable file and an empty one both give an empty string, so callers cannot tell them
// apart. Only trailing newlines and spaces go; leading ones stay.
std::string trimmedFile(const std::string& path)
{
    auto content = readWholeFile(path);
    if (!content)
        return {};
    std::string value = *content;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

std::string systemLoopBackingFile(const std::string& device)
{
    // The name becomes one component of a sysfs path. A slash in it could lead to another place,
    // and it can come from stored settings.
    if (device.empty() || device.find('/') != std::string::npos)
        return {};
    return trimmedFile(DiskEnvironment::current().sysRoot + "/class/block/" + device + "/loop/backing_file");
}

// The real user of process `pid`, from its status file. Its /proc folder is
// no help: a process that made itself non-dumpable (the application does, to
// keep other code out of it) has that folder handed to root.
std::optional<uid_t> processRealUser(const std::string& pid)
{
    const std::optional<std::string> status = readWholeFile("/proc/" + pid + "/status");
    if (!status)
        return std::nullopt;
    // The leading newline ties the match to the start of a line. The pattern is 5 characters long,
    // hence the + 5 below; strtoul then skips the tab and reads the first number on the line, the
    // real uid, so "Uid:\t1000\t0" gives 1000.
    const size_t at = status->find("\nUid:");
    if (at == std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long uid = std::strtoul(status->c_str() + at + 5, &end, 10);
    // An end pointer that has not moved means no digits were read; without this test the result
    // would be 0, which is root.
    if (end == status->c_str() + at + 5)
        return std::nullopt;
    return uid_t(uid);
}

// What process `pid` runs: its exe link where this user may read it; a
// non-dumpable process hides the link from all but root, and then the first
// argument it was started with names it (the desktop entry starts the
// installed copy by its full path).
std::string processExecutable(const std::string& pid)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(("/proc/" + pid + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (length > 0)
        return std::string(buffer, size_t(length));
    // Only a denied read falls back to the command line. Other errors, such as a process that has
    // just exited, give an empty string, which matches no executable.
    if (errno != EACCES)
        return {};
    const std::optional<std::string> arguments = readWholeFile("/proc/" + pid + "/cmdline");
    if (!arguments)
        return {};
    // Arguments are separated by NUL bytes, so the first ends at the first NUL. A relative name is
    // dropped because callers compare against an absolute path.
    const std::string first = arguments->substr(0, arguments->find('\0'));
    return first.starts_with('/') ? first : std::string();
}

// Compares path strings exactly. A process that exits during the scan has no readable status, and
// its empty optional is unequal to any uid, so it is skipped. When /proc cannot be opened the
// answer is false, and the move goes ahead as if no copy ran.
bool systemIsRunning(const std::string& executable)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    const std::string self = std::to_string(::getpid());
    bool found = false;
    while (dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Process folders have purely numeric names. This process is left out so that it never
        // finds itself and hands over to its own path.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == self)
            continue;
        // Only this user's: another user's copy is not ours to bring forward.
        if (processRealUser(name) != ::getuid())
            continue;
        if (processExecutable(name) == executable) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

class SystemProcessStarter final : public MoveApplicationProcessStarter {
public:
    // Blocks until the program ends. An empty argv gives -1, which the move treats as failure like
    // any other non-zero status.
    int run(const std::vector<std::string>& argv) override
    {
        if (argv.empty())
            return -1;
        return runProgram(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
    }

    // The child is not tied to this process, which matters because the application quits right
    // after starting the other copy.
    bool startDetached(const std::vector<std::string>& argv) override
    {
        if (argv.empty())
            return false;
        QStringList arguments;
        for (size_t i = 1; i < argv.size(); ++i)
            arguments << QString::fromStdString(argv[i]);
        return QProcess::startDetached(QString::fromStdString(argv.front()), arguments);
    }
};

class AlertPrompter final : public MoveApplicationPrompter {
public:
    Answer askToMove(const QString& message, const QString& informativeText) override
    {
        // The timer below uses the box as its context, so it fires inside exec() and cannot touch
        // a box that is already destroyed.
        std::unique_ptr<QMessageBox> box = MoveApplicationOfferBox(message, informativeText);
        // Brought forward once shown, whatever window was active before.
        QTimer::singleShot(0, box.get(), [shown = box.get()] {
            shown->raise();
            shown->activateWindow();
        });
        box->exec();
        // Move is recognised as the default button, so MoveApplicationOfferBox must keep it as the
        // default. Escape or closing the window counts as the other button and gives false.
        const bool move = box->clickedButton() == box->defaultButton();
        return {move, box->checkBox()->isChecked()};
    }

    void showFailure(const QString& message, const QString& informativeText) override
    {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), message, QMessageBox::Ok);
        box.setInformativeText(informativeText);
        box.exec();
    }
};

// Does nothing without a prompter. Without a key the box shows only the general failure message.
void fail(const MoveApplicationEnvironment& environment, const char* informativeKey = nullptr)
{
    if (environment.prompter)
        environment.prompter->showFailure(text("MoveApplication_Failed"),
                                          informativeKey ? text(informativeKey) : QString());
}

} // namespace

std::shared_ptr<MoveApplicationProcessStarter> MoveApplicationSystemProcessStarter()
{
    return std::make_shared<SystemProcessStarter>();
}

// The caller runs the box and reads the answer from it: the default button means move, the escape
// button means stay, and the check box carries the wish not to be asked again.
std::unique_ptr<QMessageBox> MoveApplicationOfferBox(const QString& message, const QString& informativeText)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QCoreApplication::applicationName(), message);
    box->setInformativeText(informativeText);
    QPushButton* move = box->addButton(text("MoveApplication_Move"), QMessageBox::AcceptRole);
    QPushButton* stay = box->addButton(text("MoveApplication_DoNotMove"), QMessageBox::RejectRole);
    box->setDefaultButton(move);
    box->setEscapeButton(stay);
    // setCheckBox() below hands this object to the box, which deletes it, so it needs no other
    // owner.
    auto* suppress = new QCheckBox(text("MoveApplication_Suppress"));
    QFont small = suppress->font();
    // Scales the font relative to its own size, for example from 10 to 8.5 points.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    suppress->setFont(small);
    box->setCheckBox(suppress);
    return box;
}

std::shared_ptr<MoveApplicationPrompter> MoveApplicationAlertPrompter()
{
    return std::make_shared<AlertPrompter>();
}

// Finds the loop device behind a folder's file system. The empty result covers a failed stat, a
// folder on the same file system as "/", an unknown block device, and one with no loop device
// behind it.
MoveApplicationDiskImage MoveApplicationDiskImageOfFolder(const std::string& folder)
{
    struct stat status;
    struct stat root;
    if (::stat(folder.c_str(), &status) != 0 || ::stat("/", &root) != 0 || status.st_dev == root.st_dev)
        return {};
    const BlockDeviceInfo info = queryBlockDevice(major(status.st_dev), minor(status.st_dev));
    if (!info.found)
        return {};
    std::string device;
    // The whole disk is tried before the device's own name, because unmounting and ejecting later
    // act on the whole disk. The last case covers a device stacked on one loop device; with
    // several parents no single image could be named, so none is chosen.
    if (info.wholeDiskName.rfind("loop", 0) == 0)
        device = info.wholeDiskName;
    else if (info.name.rfind("loop", 0) == 0)
        device = info.name;
    else if (info.parentDisks.size() == 1 && info.parentDisks.front().rfind("loop", 0) == 0)
        device = info.parentDisks.front();
    if (device.empty())
        return {};
    // Sysfs fills in when the query gave no backing file. It may stay empty, and then the later
    // detach step refuses to act, having nothing to compare.
    std::string backing = info.loopBackingFile;
    if (backing.empty())
        backing = systemLoopBackingFile(device);
    return {device, backing};
}

MoveApplicationEnvironment MoveApplicationEnvironment::system()
{
    MoveApplicationEnvironment environment;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminator, so the length bounds the copy. On failure the path stays empty
    // and no offer is made.
    if (length > 0)
        environment.executablePath.assign(buffer, size_t(length));
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::DownloadLocation))
        environment.downloadsFolders.push_back(QDir::cleanPath(folder).toStdString());
    // Added even when the configured download folder is the same one; the duplicate is harmless
    // since the list is only searched for a first match.
    environment.downloadsFolders.push_back(QDir::cleanPath(QDir::homePath() + QStringLiteral("/Downloads")).toStdString());
    environment.pkexecPath = QStandardPaths::findExecutable(QStringLiteral("pkexec")).toStdString();
    environment.runningAsRoot = ::geteuid() == 0;
    environment.pid = long(::getpid());
    environment.diskImageOfFolder = MoveApplicationDiskImageOfFolder;
    environment.isRunning = systemIsRunning;
    environment.loopBackingFile = systemLoopBackingFile;
    environment.processStarter = MoveApplicationSystemProcessStarter();
    environment.prompter = MoveApplicationAlertPrompter();
    environment.quit = [] {
        // Through the event loop, so the application saves what it keeps at
        // quit; queued, so it also holds when the loop has not started yet.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return environment;
}

// offer.offer is set only at the end, so an early return means no offer even when bundle or nested
// is already filled in.
MoveApplicationOffer MoveApplicationOfferFor(const MoveApplicationEnvironment& environment)
{
    MoveApplicationOffer offer;
    const std::string& executable = environment.executablePath;
    // A build tree (./run.sh) is the developer's, never moved.
    if (executable.empty() || isBuildTree(executable))
        return offer;
    offer.bundle = MoveInstallBundleOfExecutable(executable);
    if (offer.bundle.empty())
        return offer;
    // Starts at the bundle's parent: "/x/Foo.AppDir/usr" is nested, but a bundle that is itself
    // the .AppDir folder is not.
    offer.nested = isInsideAppDir(parentOf(offer.bundle));
    bool installed = pathIsInFolder(offer.bundle, environment.paths.destination());
    for (const std::string& folder : environment.installedFolders)
        installed = installed || pathIsInFolder(offer.bundle, folder);
    // Being installed suppresses the offer only for a bundle of its own. A nested one is offered
    // even inside an installed folder.
    if (installed && !offer.nested)
        return offer;
    if (environment.diskImageOfFolder)
        offer.diskImage = environment.diskImageOfFolder(parentOf(offer.bundle));

    // Only root can make the root-owned copy the helper accepts.
    offer.needsAuthorization = !environment.runningAsRoot;
    offer.message = text("MoveApplication_Title");
    offer.informativeText = text("MoveApplication_Message");
    // The two notes exclude each other: the Downloads note appears only when running as root,
    // where no authorization has to be explained.
    if (offer.needsAuthorization) {
        offer.informativeText += QLatin1Char(' ') + text("MoveApplication_AdminNote");
    } else {
        for (const std::string& folder : environment.downloadsFolders) {
            if (pathIsInFolder(offer.bundle, folder)) {
                offer.informativeText += QLatin1Char(' ') + text("MoveApplication_DownloadsNote");
                break;
            }
        }
    }
    offer.offer = true;
    return offer;
}

bool MoveApplicationTrashItem(const std::string& path)
{
    if (QFile::moveToTrash(QString::fromStdString(path)))
        return true;
    QV_LOG_ERROR("ERROR -- Could not trash '%s'", path.c_str());
    return false;
}

// Deletes by moving to the Trash, so the old bundle can still be recovered; callers get false when
// that fails.
bool MoveApplicationDeleteItem(const std::string& path)
{
    return MoveApplicationTrashItem(path);
}

// Passes this process's pid along with the new executable. True means only that the start
// succeeded; quitting is left to the caller.
bool MoveApplicationRelaunch(const std::string& destination, const MoveApplicationEnvironment& environment)
{
    const std::string executable = destination + "/bin/" + MoveInstallPaths::kExecutableName;
    return environment.processStarter
           && environment.processStarter->startDetached(CrashCatcher::relaunchArgv(executable, environment.pid, {}));
}

// Returns Moved once the copy is in place, even if trashing the old bundle or starting the new one
// failed. Failed and Cancelled leave the old bundle where it is, and this process keeps running.
MoveApplicationOutcome MoveToApplicationsFolderIfNeeded(const MoveApplicationEnvironment& environment,
                                                        const std::function<void()>& completion)
{
    std::unique_ptr<QSettings> settings = settingsOf(environment);
    if (settings->value(QLatin1String(kMoveApplicationSuppressKey), false).toBool())
        return MoveApplicationOutcome::NotOffered;
    const MoveApplicationOffer offer = MoveApplicationOfferFor(environment);
    if (!offer.offer || !environment.prompter || !environment.processStarter)
        return MoveApplicationOutcome::NotOffered;

    const MoveApplicationPrompter::Answer answer = environment.prompter->askToMove(offer.message, offer.informativeText);
    if (!answer.move) {
        // The check box is stored only together with a refusal; ticking it and then choosing Move
        // leaves later offers enabled.
        if (answer.suppress) {
            settings->setValue(QLatin1String(kMoveApplicationSuppressKey), true);
            settings->sync();
        }
        return MoveApplicationOutcome::Declined;
    }
    QV_LOG("INFO -- Moving myself to the Applications folder");

    const std::string destination = environment.paths.destination();
    const std::string destinationExecutable = destination + "/bin/" + MoveInstallPaths::kExecutableName;
    // Checked before any copying, so a running installed copy is not replaced; neither the
    // installer nor completion runs on this path.
    if (environment.isRunning && environment.isRunning(destinationExecutable)) {
        QV_LOG("INFO -- Switching to an already running version");
        // The copy that runs takes over this start (one instance at a time).
        environment.processStarter->startDetached({destinationExecutable});
        if (environment.quit)
            environment.quit();
        return MoveApplicationOutcome::SwitchedToRunning;
    }

    // The installer comes from the offered bundle itself, since it installs the bundle it lies in
    // and checks that it is that bundle's own program.
    const std::string installer = offer.bundle + "/bin/" + MoveInstallPaths::kInstallerName;
    std::vector<std::string> argv;
    if (!offer.needsAuthorization) {
        argv = {installer};
    } else if (environment.pkexecPath.empty()) {
        QV_LOG_ERROR("ERROR -- Could not copy myself to /Applications with authorization (pkexec is missing)");
        fail(environment, "MoveApplication_NoPkexec");
        return MoveApplicationOutcome::Failed;
    } else {
        argv = {environment.pkexecPath, installer};
    }
    // Only a staging root is passed on. With root "/tmp/stage" and authorization the command is
    // pkexec, installer, --root, /tmp/stage.
    if (environment.paths.root != "/" && !environment.paths.root.empty()) {
        argv.push_back("--root");
        argv.push_back(environment.paths.root);
    }

    // pkexec waits for as long as the user takes over the password: the main
    // loop turns meanwhile, so the window repaints under the waiting panel.
    int status = 0;
    dispatch::runWhileMainLoopTurns([&] { status = environment.processStarter->run(argv); });
    if (status != 0) {
        // pkexec returns 126 when the user dismisses the password dialog, so no failure box
        // follows. Without pkexec the same number is an ordinary failure.
        if (offer.needsAuthorization && status == 126) {
            QV_LOG("INFO -- Not moving because user canceled authorization");
            return MoveApplicationOutcome::Cancelled;
        }
        QV_LOG_ERROR("ERROR -- Could not copy myself to /Applications with authorization");
        QV_LOG_ERROR("ERROR -- Could not copy myself to %s", destination.c_str());
        // 127 from pkexec means that authorization was not obtained or another error occurred, so
        // it gets its own text; other statuses show only the general message.
        fail(environment, offer.needsAuthorization && status == 127 ? "MoveApplication_NotAuthorized" : nullptr);
        return MoveApplicationOutcome::Failed;
    }

    // The old bundle goes only after the installer succeeded. One nested in an .AppDir belongs to
    // a larger package, and one on a disk image goes away with the image, so both stay. A failure
    // here is just logged because the new copy is already complete.
    if (!offer.nested && !offer.diskImage.found() && !MoveApplicationDeleteItem(offer.bundle))
        QV_LOG("WARNING -- Could not delete application after moving it to Applications folder");
    // Runs before the relaunch, so it is called even when the new copy then fails to start.
    if (completion)
        completion();
    const bool detach = offer.diskImage.found() && !offer.nested;
    if (detach) {
        // Stored as two lines, such as "loop3" and "/home/u/app.img". It must be synced before the
        // relaunch, because the new process reads it at its start; this process cannot detach the
        // image it is still running from.
        settings->setValue(QLatin1String(kMoveApplicationDetachKey),
                           QString::fromStdString(offer.diskImage.device + "\n" + offer.diskImage.backingFile));
        settings->sync();
    }
    if (!MoveApplicationRelaunch(destination, environment)) {
        // The copy is in place; this one goes on running where it is.
        QV_LOG_ERROR("ERROR -- Could not start %s", destinationExecutable.c_str());
        // This process goes on running from the image, so the pending detach is withdrawn;
        // otherwise a later start would act on it.
        if (detach) {
            settings->remove(QLatin1String(kMoveApplicationDetachKey));
            settings->sync();
        }
        return MoveApplicationOutcome::Moved;
    }
    if (environment.quit)
        environment.quit();
    return MoveApplicationOutcome::Moved;
}

void MoveApplicationDetachPendingDiskImage(const MoveApplicationEnvironment& environment)
{
    std::unique_ptr<QSettings> settings = settingsOf(environment);
    const QString value = settings->value(QLatin1String(kMoveApplicationDetachKey)).toString();
    if (value.isEmpty())
        return;
    // Removed before the attempt, so each stored request is tried at most once and a failing
    // detach does not repeat at every start.
    settings->remove(QLatin1String(kMoveApplicationDetachKey));
    settings->sync();
    // Without a newline the index is -1: left() then returns the whole string and the backing file
    // stays empty, which the check below refuses.
    const qsizetype newline = value.indexOf(QLatin1Char('\n'));
    const std::string device = value.left(newline).toStdString();
    const std::string backing = newline < 0 ? std::string() : value.mid(newline + 1).toStdString();
    // The number may have gone to another image since: only that image is detached.
    if (device.rfind("loop", 0) != 0 || device.find('/') != std::string::npos || backing.empty()
        || !environment.loopBackingFile || environment.loopBackingFile(device) != backing)
        return;
    std::shared_ptr<DiskOperator> disks = DiskOperator::current();
    // Ejecting follows only a successful unmount, so the logged message belongs to the first step
    // that failed.
    DiskOperationResult result = disks->unmountWholeDisk(device);
    if (result.ok())
        result = disks->ejectDisk(device);
    if (!result.ok())
        QV_LOG("WARNING -- Could not detach %s: %s", device.c_str(), result.message.c_str());
}

// Runs the detach left over from an earlier move alongside the offer for this start; the offer
// does not wait for it.
MoveApplicationOutcome MoveToApplicationsFolderIfNeeded(const std::function<void()>& completion)
{
    // The thread gets its own copy of the environment, because it is detached and may outlive this
    // call.
    MoveApplicationEnvironment environment = MoveApplicationEnvironment::system();
    // The disk layer blocks; the image's file system may take a moment to let go.
    std::thread([environment] {
        SetUpThreadSignalStack();
        MoveApplicationDetachPendingDiskImage(environment);
    }).detach();
    return MoveToApplicationsFolderIfNeeded(environment, completion);
}

} // namespace qv
