#include "engine/admin/AdminController.h"

#include "engine/admin/AdminDeletionQuestion.h"
#include "engine/admin/AdminFileQueries.h"
#include "engine/admin/AdminHelperProxy.h"
#include "engine/utilities/FileUtilities.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/PolkitAuthority.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/core/Utf8.h"
#include "platform/dispatch/MainThreadWait.h"
#include "platform/dispatch/Queue.h"
#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/Sha256.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QV_PRODUCT_VERSION
#define QV_PRODUCT_VERSION "0"
#endif

namespace qv {
namespace {

// As the helper will see it run, and as the installer records it.
std::string ownExecutable()
{
    return systemPathOf("/proc/self/exe").value_or(std::string());
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A copy the installer accepts as the helper's client: a regular file owned
// by root that no one else may write.
bool isInstalledForAllUsers(const std::string& executable)
{
    struct stat info {};
    return ::stat(executable.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0
           && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The build tree holds the application in <build>/app and the helper's
// programs in <build>/bin; <build> has the CMake cache.
std::string buildTreeOf(const std::string& executable)
{
    const std::string build = folderOf(folderOf(executable));
    struct stat info {};
    return ::stat((build + "/CMakeCache.txt").c_str(), &info) == 0 ? build : std::string();
}

AdminController::InstallerRun runInstallerWithConsent(const std::string& installer,
                                                     const std::vector<std::string>& arguments, bool asRoot)
{
    AdminController::InstallerRun run;
    if (asRoot) {
        std::vector<std::string> direct = arguments;
        direct.push_back("--user");
        direct.push_back(std::to_string(getuid()));
        run.status = runProgram(installer, direct, &run.errorOutput);
        return run;
    }
    // Checked before: launchHelper() never gets here without pkexec.
    std::vector<std::string> throughPkexec{installer};
    throughPkexec.insert(throughPkexec.end(), arguments.begin(), arguments.end());
    run.status = runProgram(findProgramOnPath("pkexec"), throughPkexec, &run.errorOutput);
    return run;
}

// The installer's reason for the window: the last line on standard error in
// which it names itself (pkexec may write lines of its own, and the usage
// follows a refused argument's reason), without the program's name, cut to a
// length the bar can show; empty when it said nothing so. Its words are
// ASCII (paths of root's and the C library's messages); anything else is
// shown as an escape, so that no byte can hide or turn the text around.
std::string installerReason(const std::string& errorOutput)
{
    constexpr std::string_view kName = "varnholt-install: ";
    constexpr size_t kShown = 240;
    std::string_view rest = errorOutput;
    std::string_view text;
    for (;;) {
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' '))
            rest.remove_suffix(1);
        if (rest.empty())
            return {};
        const size_t lineStart = rest.rfind('\n');
        const std::string_view line = lineStart == std::string_view::npos ? rest : rest.substr(lineStart + 1);
        rest.remove_suffix(line.size());
        if (line.substr(0, kName.size()) == kName && line.size() > kName.size()) {
            text = line.substr(kName.size());
            break;
        }
    }
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        if (shown.size() >= kShown) {
            shown += "…";
            break;
        }
        char32_t character = 0;
        const size_t length = utf8CharacterAt(text, at, &character);
        char escape[16];
        if (length == 0)
            std::snprintf(escape, sizeof escape, "\\x{%02X}", unsigned(static_cast<unsigned char>(text[at])));
        else if (character == '\\')
            std::snprintf(escape, sizeof escape, "\\\\");
        else if (character < 0x20 || character > 0x7E)
            std::snprintf(escape, sizeof escape, "\\u{%04X}", unsigned(character));
        else
            std::snprintf(escape, sizeof escape, "%c", char(character));
        shown += escape;
        at += length == 0 ? 1 : length;
    }
    return shown;
}

// The folder a scan consent names: what the scans below it hand the helper,
// which follows no link. Those resolve every link above the folders they
// read, so a folder that is itself a link is named by its target; one that
// cannot be resolved so (the user may not search a folder on the way) by its
// link-free path. Empty when neither exists.
std::string scanConsentFolder(const std::string& folder)
{
    if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
        std::string path = resolved;
        std::free(resolved);
        return path;
    }
    return LinkFreeFolderPath(folder);
}

} // namespace

AdminController& AdminController::singleton()
{
    static AdminController& controller = [] () -> AdminController& {
        static AdminController instance;
        // Single-path queries of unreadable paths go to the helper while it runs.
        SetPrivilegedFileQueries(std::make_shared<AdminFileQueries>(instance));
        return instance;
    }();
    return controller;
}

AdminController::AdminController(Configuration configuration)
{
    configure(std::move(configuration));
}

AdminController::~AdminController()
{
    shutdown();
}

void AdminController::configure(Configuration configuration)
{
    configuration_ = std::move(configuration);
    if (configuration_.version.empty())
        configuration_.version = QV_PRODUCT_VERSION;
}

std::string AdminController::applicationExecutable() const
{
    return configuration_.applicationExecutable.empty() ? ownExecutable() : configuration_.applicationExecutable;
}

std::string AdminController::installerPath() const
{
    if (!configuration_.installerPath.empty())
        return configuration_.installerPath;
    // Installed: beside the application. The build tree: <build>/bin, while
    // the application is <build>/app/quorvanta.
    const std::string folder = folderOf(applicationExecutable());
    const std::string beside = folder + "/varnholt-install";
    if (isExecutableFile(beside))
        return beside;
    const std::string built = folderOf(folder) + "/bin/varnholt-install";
    return isExecutableFile(built) ? built : beside;
}

bool AdminController::restartWouldHelp()
{
    const std::string executable = ownExecutable();
    static constexpr std::string_view kDeleted = " (deleted)";
    return executable.size() > kDeleted.size()
           && executable.compare(executable.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0;
}

std::string AdminController::installCommandForExecutable(const std::string& executable)
{
    if (const std::string build = buildTreeOf(executable); !build.empty())
        return "sudo cmake --install " + build + " --prefix /opt/quorvanta";
    // An unpacked copy moves itself to /opt/quorvanta with its own installer.
    return "pkexec " + folderOf(executable) + "/quorvanta-move-install";
}

AdminController::InstallObstacles AdminController::installObstacles() const
{
    InstallObstacles obstacles;
    const bool asRoot = configuration_.runsAsRoot ? configuration_.runsAsRoot() : geteuid() == 0;
    obstacles.noPkexec = !asRoot && findProgramOnPath("pkexec").empty();
    const std::string executable = applicationExecutable();
    if (!isInstalledForAllUsers(executable)) {
        obstacles.notInstalledForAllUsers = true;
        obstacles.installCommand = installCommandForExecutable(executable);
    }
    // An injected installer (tests) is the installer.
    if (!configuration_.runInstaller) {
        obstacles.installerPath = installerPath();
        obstacles.noInstaller = !isExecutableFile(obstacles.installerPath);
    }
    return obstacles;
}

namespace {

// What to do so that a polkit authority answers, from what is missing now
// (the user may have set some of it right since).
const char* noAuthorityRemedyKey(const PolkitState& polkit)
{
    if (!polkit.installed)
        return polkit.systemBusRuns ? "Admin_Consent_NoAuthority_NotInstalled"
                                    : "Admin_Consent_NoAuthority_NotInstalledNoBus";
    if (!polkit.systemBusRuns)
        return "Admin_Consent_NoAuthority_NoBus";
    if (!polkit.authorityRuns)
        return "Admin_Consent_NoAuthority_NotRunning";
    return "Admin_Consent_NoAuthority_RunsNow";
}

} // namespace

std::string AdminController::describeInstallObstacles(const InstallObstacles& obstacles)
{
    std::string message;
    auto add = [&message](std::string sentence) {
        if (!message.empty())
            message += ' ';
        message += sentence;
    };
    const bool deletion = obstacles.use == AdminUse::Deletion;
    if (obstacles.noPkexec)
        add(localizedString("Admin", deletion ? "Admin_Obstacle_NoPkexec_Deletion" : "Admin_Obstacle_NoPkexec"));
    if (obstacles.notInstalledForAllUsers)
        add(insertIntoFormat(localizedString("Admin", deletion ? "Admin_Obstacle_NotInstalled_Deletion"
                                                               : "Admin_Obstacle_NotInstalled"),
                             obstacles.installCommand));
    else if (obstacles.noInstaller)
        add(insertIntoFormat(localizedString("Admin", deletion ? "Admin_Obstacle_NoInstaller_Deletion"
                                                               : "Admin_Obstacle_NoInstaller"),
                             obstacles.installerPath));
    switch (obstacles.authorization) {
    case AdminAuthorizationOutcome::Refused:
        add(obstacles.scanFolder.empty()
                ? localizedString("Admin", "Admin_Consent_Refused")
                : insertIntoFormat(localizedString("Admin", "Admin_Consent_ScanRefused"), obstacles.scanFolder));
        break;
    case AdminAuthorizationOutcome::Dismissed:
        add(obstacles.scanFolder.empty()
                ? localizedString("Admin", "Admin_Consent_Dismissed")
                : insertIntoFormat(localizedString("Admin", "Admin_Consent_ScanDismissed"), obstacles.scanFolder));
        break;
    case AdminAuthorizationOutcome::Busy:
        add(localizedString("Admin", "Admin_Consent_Busy"));
        break;
    case AdminAuthorizationOutcome::NoAuthority:
        add(localizedString("Admin", "Admin_Consent_NoAuthority"));
        add(localizedString("Admin", noAuthorityRemedyKey(currentPolkitState())));
        break;
    case AdminAuthorizationOutcome::ConnectionEnded:
        add(localizedString("Admin", "Admin_Consent_ClientRefused"));
        break;
    case AdminAuthorizationOutcome::HelperNotStarted:
        add(insertIntoFormat(localizedString("Admin", "Admin_Consent_HelperNotStarted"), obstacles.helperNotStarted));
        break;
    case AdminAuthorizationOutcome::Authorized:
    case AdminAuthorizationOutcome::Cancelled:
        break;
    }
    return message;
}

bool AdminController::currentUserIsAdmin() const
{
    return configuration_.isCurrentUserAdmin ? configuration_.isCurrentUserAdmin() : IsCurrentUserAdmin();
}

bool AdminController::isRunning() const
{
    // A connection that ended counts as gone at once, before its handler's
    // hop to the main queue drops it: waiters on other threads, and on the
    // main thread itself, notice without the main queue turning.
    std::lock_guard lock(connectionMutex_);
    return connection_ != nullptr && connection_->isValid();
}

std::shared_ptr<AdminHelperProtocol> AdminController::helper() const
{
    std::lock_guard lock(connectionMutex_);
    return helper_;
}

bool AdminController::incrementClientCount(const std::string& scanFolder)
{
    // The helper reads through link-free paths only: the consent names the
    // folder as the scan will hand it over.
    const std::string folder = scanFolder.empty() ? std::string() : scanConsentFolder(scanFolder);
    if (!scanFolder.empty() && folder.empty()) {
        // Not an answer of the administrator's: nothing earlier is told for it.
        blessWasCancelled_ = false;
        lastObstacles_ = {};
        QV_LOG("Admin error: %s cannot be put to the administrator: its path does not resolve",
               scanFolder.c_str());
        return false;
    }
    // The first user connects, and so does any user while the link is down
    // (it broke under earlier users, who still count themselves in); a
    // running link is asked for each folder that none of its scan consents
    // holds. A user naming no folder scans nothing through it.
    return addClient(AdminConsentQuestion::scan(folder), folder.empty() || scanIsConsented(folder));
}

bool AdminController::scanIsConsented(const std::string& folder) const
{
    for (const std::string& consented : scanFolders_)
        if (IsPathAtOrBelow(folder, consented))
            return true;
    return false;
}

void AdminController::keepScanConsent(const AdminConsentQuestion& question)
{
    if (!question.isDeletion() && !question.folder.empty())
        scanFolders_.push_back(question.folder);
}

bool AdminController::incrementClientCountForDeletion(const std::vector<AdminDeletionItem>& items)
{
    const AdminConsentQuestion question = AdminConsentQuestion::deletion(items);
    // The helper takes no consent beyond its bounds, nor one whose question
    // cannot name every item: such a call would end the connection as a
    // broken one.
    if (items.empty() || items.size() > kAdminMaxConsentItems || question.arguments.size() > kAdminMaxConsentLength
        || !AdminDeletionQuestion::fits(items)) {
        // Not an answer of the administrator's: nothing earlier is told for it.
        blessWasCancelled_ = false;
        lastObstacles_ = {};
        QV_LOG("Admin error: a deletion of %zu items cannot be put to the administrator (%zu bytes of paths)",
               items.size(), question.arguments.size());
        return false;
    }
    // Each deletion is consented to by name, on whatever link is up.
    return addClient(question, false);
}

bool AdminController::addClient(const AdminConsentQuestion& question, bool runningLinkConsents)
{
    const bool ready = isRunning() ? runningLinkConsents || askRunningConnection(question)
                                   : launchHelper(question) && isRunning();
    // A cancellation meant this question, and no later one.
    authorizationCancelled_ = false;
    if (!ready)
        return false;
    ++clientCount_;
    return true;
}

void AdminController::decrementClientCount()
{
    if (clientCount_ > 0)
        --clientCount_;
    if (clientCount_ == 0)
        shutdown();
}

void AdminController::shutdown()
{
    dropConnection();
    clientCount_ = 0;
}

void AdminController::dropConnection()
{
    std::shared_ptr<IpcConnection> connection;
    scanFolders_.clear();
    {
        std::lock_guard lock(connectionMutex_);
        connection = std::move(connection_);
        connection_.reset();
        helper_.reset();
    }
    if (connection)
        connection->invalidate();
}

std::optional<std::string> AdminController::blessedVersion() const
{
    return installedHelperVersion(configuration_.paths);
}

bool AdminController::helperNeedsBless()
{
    return !currentUserIsAdmin() || !installationNamesThisApplication();
}

bool AdminController::installationNamesThisApplication() const
{
    const auto version = blessedVersion();
    if (!version || *version != configuration_.version)
        return false;
    // The record is readable by everyone (it holds no secret): a helper
    // installed for another build or another copy would refuse us.
    const auto record = readClientRecord(configuration_.paths.clientRecord(), 0, nullptr);
    const std::string executable = applicationExecutable();
    if (!record || record->executablePath != executable)
        return false;
    const auto digest = sha256HexOfFile(executable);
    return digest && *digest == record->sha256;
}

bool AdminController::blessHelper()
{
    const std::vector<std::string> arguments{"--client", applicationExecutable(), "--version", configuration_.version};
    const bool asRoot = configuration_.runsAsRoot ? configuration_.runsAsRoot() : geteuid() == 0;
    const auto runInstaller = configuration_.runInstaller;
    const std::string installer = runInstaller ? std::string() : installerPath();
    // pkexec waits for as long as the user takes over the password: the main
    // loop turns meanwhile, so the window repaints and a later launch's
    // hand-over is answered.
    const auto authorityRuns = configuration_.polkitAuthorityRuns;
    InstallerRun run;
    bool noAuthority = false;
    dispatch::runWhileMainLoopTurns([&] {
        run = runInstaller ? runInstaller(arguments) : runInstallerWithConsent(installer, arguments, asRoot);
        // pkexec fails so too when there was no polkit to ask.
        if (run.status == kPkexecNotAuthorized)
            noAuthority = !(authorityRuns ? authorityRuns() : polkitAuthorityRuns());
    });
    const int status = run.status;
    if (status == 0)
        return true;
    if (status == kPkexecDismissed) {
        blessWasCancelled_ = true;
        return false;
    }
    if (noAuthority) {
        lastObstacles_.authorization = AdminAuthorizationOutcome::NoAuthority;
        QV_LOG("Admin error: %s", describeInstallObstacles(lastObstacles_).c_str());
        return false;
    }
    // The installer's reason is told whenever it gave one: an activator that
    // could not listen, or a refusal (a folder on the way that others may
    // write, a client that is no installed program), meets the same obstacle
    // at the next try.
    const std::string reason = status == kPkexecNotAuthorized ? "" : installerReason(run.errorOutput);
    lastLaunchFailure_ = status == kPkexecNotAuthorized ? localizedString("Admin", "Admin_Failure_NotAuthorized")
                         : status == kInstallerExitNotReachable
                             ? localizedString("Admin", "Admin_Failure_NotReachable")
                         : reason.empty() ? insertIntoFormat(localizedString("Admin", "Admin_Failure_InstallerStatus"),
                                                             std::to_string(status))
                         : status == kInstallerExitActivatorFailed
                             ? insertIntoFormat(localizedString("Admin", "Admin_Failure_ActivatorFailed"), reason)
                             : insertIntoFormat(localizedString("Admin", "Admin_Failure_InstallerRefused"), reason);
    QV_LOG("Admin error: %s (installer status %d)", lastLaunchFailure_.c_str(), status);
    return false;
}

std::shared_ptr<IpcConnection> AdminController::makeXpcConnection(std::string* error)
{
    auto connection = IpcConnection::connect(configuration_.paths.socket(), error);
    if (!connection)
        return nullptr;
    // Both handlers drop the connection on the main queue, unless a newer
    // one took its place meanwhile (then this one was shut down on purpose).
    std::weak_ptr<IpcConnection> weak = connection;
    std::weak_ptr<int> alive = lifetime_;
    auto broken = [this, weak, alive] {
        dispatch::Queue::main().async([this, weak, alive] {
            if (!alive.lock())
                return;
            const auto gone = weak.lock();
            bool current;
            {
                std::lock_guard lock(connectionMutex_);
                current = gone && connection_ == gone;
            }
            if (!current)
                return;
            helperNeedsForcedBless_ = true;
            // Its users keep their count: each still gives its reference
            // back, and only the last one's closes whatever link is current
            // then (a user that counts in meanwhile connects anew).
            dropConnection();
        });
    };
    connection->setInterruptionHandler(broken);
    connection->setInvalidationHandler(broken);
    return connection;
}

void AdminController::resumeConnection(std::shared_ptr<IpcConnection> connection)
{
    {
        std::lock_guard lock(connectionMutex_);
        connection_ = connection;
        helper_ = std::make_shared<AdminHelperProxy>(connection);
    }
    connection->resume();
}

AdminAuthorizationOutcome AdminController::waitForAnswer(const std::shared_ptr<AdminAuthorizationRequest>& request)
{
    {
        std::lock_guard lock(connectionMutex_);
        authorizing_ = request;
    }
    if (authorizationCancelled_)
        request->cancel();
    // polkit's dialog waits for the person as pkexec's does: the window keeps
    // turning meanwhile (the answer arrives on the connection's own thread).
    AdminAuthorizationOutcome outcome = AdminAuthorizationOutcome::ConnectionEnded;
    dispatch::runWhileMainLoopTurns([&] { outcome = request->run(); });
    {
        std::lock_guard lock(connectionMutex_);
        authorizing_.reset();
    }
    return outcome;
}

void AdminController::keepAnswer(AdminAuthorizationOutcome outcome, const AdminConsentQuestion& question)
{
    if (outcome == AdminAuthorizationOutcome::Cancelled) {
        blessWasCancelled_ = true;
        return;
    }
    lastObstacles_.authorization = outcome;
    lastObstacles_.scanFolder = question.isDeletion() ? std::string() : question.folder;
    QV_LOG("Admin error: %s", describeInstallObstacles(lastObstacles_).c_str());
}

bool AdminController::awaitAuthorization(const std::shared_ptr<IpcConnection>& connection,
                                         const AdminConsentQuestion& question)
{
    connection->resume();
    AdminAuthorizationOutcome outcome =
        waitForAnswer(std::make_shared<AdminAuthorizationRequest>(connection, question));
    if (outcome == AdminAuthorizationOutcome::Authorized) {
        scanFolders_.clear();
        keepScanConsent(question);
        return true;
    }
    // Never published, so its own handler asks for no reinstall.
    connection->invalidate();
    // The activator closes the connections that came for a helper it will
    // not run, as the helper closes one it refuses: judged here as the
    // activator judges. A reinstall puts a helper only root can change in
    // place, or its installer says what stands in the way.
    std::string notStarted;
    if (outcome == AdminAuthorizationOutcome::ConnectionEnded && !helperStartedBySystemd(configuration_.paths)
        && !checkRootExecutable(configuration_.paths.helperExecutable(), &notStarted)) {
        outcome = AdminAuthorizationOutcome::HelperNotStarted;
        lastObstacles_.helperNotStarted = notStarted;
        helperNeedsForcedBless_ = true;
    }
    // The client check refused this process. A reinstall helps only when the
    // installation no longer names it (another build, another copy, another
    // version installed since): read again now, the root-owned record and
    // version file tell. When they name this executable, its digest and our
    // version, the refusal is about the process (how it was started, what it
    // runs, who wrote to its connection) and a reinstall would ask for the
    // password in vain. The answers (Busy among them) are never about the
    // installation.
    if (outcome == AdminAuthorizationOutcome::ConnectionEnded && !installationNamesThisApplication())
        helperNeedsForcedBless_ = true;
    keepAnswer(outcome, question);
    return false;
}

bool AdminController::askRunningConnection(const AdminConsentQuestion& question)
{
    // A question already waits further down this thread's stack (the main
    // loop turns under it): a second one would only ask again.
    if (isLaunching_) {
        QV_LOG("Admin error: the administrator is being asked already");
        return false;
    }
    std::shared_ptr<IpcConnection> connection;
    {
        std::lock_guard lock(connectionMutex_);
        connection = connection_;
    }
    if (!connection)
        return false;
    blessWasCancelled_ = false;
    lastObstacles_ = {};
    lastLaunchFailure_.clear();
    isLaunching_ = true;
    const AdminAuthorizationOutcome outcome =
        waitForAnswer(std::make_shared<AdminAuthorizationRequest>(connection, question, false));
    isLaunching_ = false;
    if (outcome == AdminAuthorizationOutcome::Authorized) {
        keepScanConsent(question);
        return true;
    }
    // A link that ended meanwhile is its handler's to drop; it asks for a
    // reinstall only when it breaks on its own.
    if (outcome != AdminAuthorizationOutcome::ConnectionEnded)
        keepAnswer(outcome, question);
    return false;
}

void AdminController::cancelAuthorization()
{
    std::shared_ptr<AdminAuthorizationRequest> request;
    {
        std::lock_guard lock(connectionMutex_);
        authorizationCancelled_ = true;
        request = authorizing_;
    }
    if (request)
        request->cancel();
}

bool AdminController::launchHelper(const AdminConsentQuestion& question)
{
    if (isRunning())
        return true;
    // A launch further down this thread's stack waits for pkexec while the
    // main loop turns, and something run meanwhile wants the helper too: it
    // cannot wait for that launch from here, and a second prompt would only
    // ask again. It goes without.
    if (isLaunching_) {
        QV_LOG("Admin error: the helper is being installed already");
        return false;
    }
    isLaunching_ = true;
    const bool launched = launchHelperOnce(question);
    isLaunching_ = false;
    return launched;
}

bool AdminController::launchHelperOnce(const AdminConsentQuestion& question)
{
    const AdminUse use = question.isDeletion() ? AdminUse::Deletion : AdminUse::Scan;
    blessWasCancelled_ = false;
    lastObstacles_ = {};
    lastObstacles_.use = use;
    lastLaunchFailure_.clear();
    std::shared_ptr<IpcConnection> connection;
    if (!helperNeedsForcedBless_ && !helperNeedsBless())
        connection = makeXpcConnection();
    // Told at once, and nothing started: pkexec would only fail, or install
    // a helper that refuses this copy.
    if (!connection) {
        lastObstacles_ = installObstacles();
        lastObstacles_.use = use;
        if (lastObstacles_.any()) {
            QV_LOG("Admin error: %s", describeInstallObstacles(lastObstacles_).c_str());
            return false;
        }
    }
    if (!connection && blessHelper()) {
        // The installer reports success only once the helper's socket
        // listens: a refusal now is no passing moment of the install.
        std::string error;
        connection = makeXpcConnection(&error);
        helperNeedsForcedBless_ = false;
        if (!connection) {
            lastLaunchFailure_ = insertIntoFormat(localizedString("Admin", "Admin_Failure_NotReachedAfterInstall"),
                                                  configuration_.paths.socket());
            QV_LOG("Admin error: %s (%s)", lastLaunchFailure_.c_str(), error.c_str());
        }
    }
    // Published only once the helper has polkit's consent: no call may
    // reach it before.
    if (connection && awaitAuthorization(connection, question)) {
        resumeConnection(std::move(connection));
        return true;
    }
    if (connection)
        return false;
    if (!blessWasCancelled_)
        QV_LOG("Failed to create XPC connection to the admin helper");
    return false;
}

} // namespace qv
