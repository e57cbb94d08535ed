#pragma once
// The application's single owner of the link to Varnholt. It installs the
// helper with an administrator's consent when needed (pkexec runs our
// installer), connects to the helper's socket, hands out the proxy that
// speaks AdminHelperProtocol, and closes the connection when its last user
// lets go. Users count themselves in and out: a source controller while it
// scans as administrator, a deletion that needed the helper.
//
// Used on the main thread; isRunning() and helper() may also be read from
// task threads. The connection's handlers hop to the main queue. The
// installer (pkexec, which waits for the password) runs on a thread of its
// own while the main loop turns (dispatch/MainThreadWait.h); a launch asked
// for meanwhile, by something that runs during that wait, fails at once.

#include "engine/admin/AdminAuthorizationRequest.h"
#include "engine/admin/AdminHelperProtocol.h"
#include "platform/ipc/HelperInstallation.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// What the helper is wanted for, so that what stands in the way is told in
// the words of what the user did.
enum class AdminUse { Scan, Deletion };

class IpcConnection;

class AdminController {
public:
    // What a run of the installer answered: its exit status and what it wrote
    // to its standard error, whose last line says why it failed. A status
    // alone converts, for stand-ins that have nothing to say.
    struct InstallerRun {
        InstallerRun(int status = 0, std::string errorOutput = {})
            : status(status), errorOutput(std::move(errorOutput))
        {
        }
        int status;
        std::string errorOutput;
    };

    struct Configuration {
        // Where the helper is installed ("/" on a real system).
        HelperPaths paths;
        // The application executable recorded as the helper's one client;
        // empty: this process's own executable.
        std::string applicationExecutable;
        // The installer; empty: varnholt-install beside the application.
        std::string installerPath;
        // The application's public version, which the installed helper must carry.
        std::string version;
        // Runs the installer with an administrator's consent and answers its
        // exit status (pkexec's 126 when the user dismissed the dialog, 127
        // when authorisation failed) and its standard error. Empty: pkexec
        // (or the installer itself when this process is root). Called off the
        // main thread while the main loop turns.
        std::function<InstallerRun(const std::vector<std::string>& installerArguments)> runInstaller;
        // Empty: IsCurrentUserAdmin().
        std::function<bool()> isCurrentUserAdmin;
        // Whether this process is root (then no pkexec is needed). Empty: geteuid() == 0.
        std::function<bool()> runsAsRoot;
        // Whether a polkit authority runs, asked when pkexec failed its
        // authorisation (127), off the main thread. Empty: polkitAuthorityRuns().
        std::function<bool()> polkitAuthorityRuns;
    };

    // What stands in the way of installing the helper, found before pkexec
    // runs: then nothing is started and the user is told what to do.
    struct InstallObstacles {
        // pkexec is not on PATH (and this process is not root).
        bool noPkexec = false;
        // The application is not a root-owned file closed to other writers,
        // which the installer refuses; `installCommand` makes it one.
        bool notInstalledForAllUsers = false;
        std::string installCommand;
        // varnholt-install was found neither beside the application nor in
        // the build tree's bin/ folder.
        bool noInstaller = false;
        std::string installerPath;
        // What the launch was for: the texts name scanning or deleting.
        AdminUse use = AdminUse::Scan;
        // What the helper answered for polkit when it gave no consent (the
        // user's words come with the others); Authorized when it did, or
        // when no helper was asked.
        AdminAuthorizationOutcome authorization = AdminAuthorizationOutcome::Authorized;
        // The folder a refused scan authorisation named (may be empty).
        std::string scanFolder;
        // Why the activator refuses to run the installed helper
        // (HelperNotStarted).
        std::string helperNotStarted;

        bool any() const { return noPkexec || notInstalledForAllUsers || noInstaller; }
    };

    // Exit statuses of pkexec.
    static constexpr int kPkexecDismissed = 126;
    static constexpr int kPkexecNotAuthorized = 127;

    static AdminController& singleton();

    explicit AdminController(Configuration configuration = {});
    ~AdminController();
    AdminController(const AdminController&) = delete;
    AdminController& operator=(const AdminController&) = delete;

    // Replaces the configuration (tests, and the application at start-up).
    void configure(Configuration configuration);

    // One more user that scans `scanFolder` as administrator, true; false
    // (counting nothing) when the helper cannot be had. The helper scans only
    // at or below a folder a scan consent of the connection named, so the
    // question names the folder with its symbolic links resolved, as the
    // scans below it hand it over. Without a running connection (no user
    // yet, or the link broke under earlier users) launchHelper() asks it as
    // the connection's first call; a running connection is asked unless a
    // folder it was consented to holds this one (polkit keeps the password
    // for a few minutes, so the administrator is seldom asked to type it
    // again). An empty `scanFolder` names none and covers nothing: it asks
    // only a new connection. false, without asking, for a folder that cannot
    // be resolved (it does not exist).
    bool incrementClientCount(const std::string& scanFolder = {});
    // One more user for one deletion of `items`, true once the administrator
    // consented to deleting them (the helper then deletes at or below those
    // paths only); asked on the running connection, or as a new one's first
    // call. false (counting nothing) otherwise: then lastInstallObstacles()
    // tells the answer (Refused and Dismissed are the user's choice).
    bool incrementClientCountForDeletion(const std::vector<AdminDeletionItem>& items);
    // One user less; at 0 (or already 0), shutdown(). A link that broke keeps
    // its users counted, so a user of the broken link giving its reference
    // back never closes a newer link that other users hold.
    void decrementClientCount();
    // Invalidates and drops the connection, and sets the user count to 0.
    void shutdown();

    // A connection exists and has not ended.
    bool isRunning() const;
    // The proxy of the connection; null without one.
    std::shared_ptr<AdminHelperProtocol> helper() const;
    bool blessWasCancelled() const { return blessWasCancelled_; }
    // What the last launch found in its way; empty when it got as far as pkexec.
    const InstallObstacles& lastInstallObstacles() const { return lastObstacles_; }
    // The user's words for why the last launch's authorisation or install
    // failed ("… was refused"); empty when it did not fail there.
    const std::string& lastLaunchFailure() const { return lastLaunchFailure_; }
    // The user's words for them ("Scanning as administrator needs ..."); empty for none.
    static std::string describeInstallObstacles(const InstallObstacles& obstacles);
    // Looked up afresh: the user may have installed what was missing.
    InstallObstacles installObstacles() const;
    // This process's program was replaced on disk (an update while it ran):
    // the helper checks the file, so only a new start gets in.
    static bool restartWouldHelp();
    // The command that installs the copy at `executable` for all users.
    static std::string installCommandForExecutable(const std::string& executable);
    bool helperNeedsForcedBless() const { return helperNeedsForcedBless_; }
    uint64_t clientCount() const { return clientCount_; }

    // The steps. `question` is the new connection's first call.
    bool launchHelper(const AdminConsentQuestion& question = AdminConsentQuestion::scan({}));
    // A connection to the helper's socket, not yet resumed; null, with
    // `error` when given, when nothing listens there.
    std::shared_ptr<IpcConnection> makeXpcConnection(std::string* error = nullptr);
    // Install when the user is no administrator, when the installed version
    // differs from ours, or when the installed client record does not name
    // this application (its path and digest, and this user unless an
    // administrator).
    bool helperNeedsBless();
    bool blessHelper();
    // From any thread: ends a wait for polkit's answer under way, or one that
    // the acquisition in progress is about to start (the user stopped what
    // needed the helper); the launch then counts as cancelled.
    void cancelAuthorization();
    // The installed helper's version, read from its root-owned version file.
    std::optional<std::string> blessedVersion() const;

private:
    std::string applicationExecutable() const;
    std::string installerPath() const;
    bool currentUserIsAdmin() const;
    // The root-owned version file and client record name our version, this
    // executable and its digest: an install would write what is there.
    bool installationNamesThisApplication() const;
    bool launchHelperOnce(const AdminConsentQuestion& question);
    void resumeConnection(std::shared_ptr<IpcConnection> connection);
    // Resumes a fresh connection and asks it `question` (polkit's consent);
    // false, with the connection ended and the answer kept for the user,
    // without it.
    bool awaitAuthorization(const std::shared_ptr<IpcConnection>& connection, const AdminConsentQuestion& question);
    // One more user once the helper answers yes to `question`: asked on the
    // running connection unless `runningLinkConsents` says it holds that
    // consent already, or as a new connection's first call.
    bool addClient(const AdminConsentQuestion& question, bool runningLinkConsents);
    // Asks `question` on the running connection; false, with the answer kept
    // for the user, without a yes (the connection stays for its other users).
    bool askRunningConnection(const AdminConsentQuestion& question);
    // Waits while the main loop turns for the answer to `request`.
    AdminAuthorizationOutcome waitForAnswer(const std::shared_ptr<AdminAuthorizationRequest>& request);
    // Notes a consent's answer for the user and the log.
    void keepAnswer(AdminAuthorizationOutcome outcome, const AdminConsentQuestion& question);
    // Invalidates and drops the connection; the users stay counted.
    void dropConnection();
    // Notes what a yes to `question` lets the running connection scan.
    void keepScanConsent(const AdminConsentQuestion& question);
    // A scan consent of the running connection covers `folder`.
    bool scanIsConsented(const std::string& folder) const;

    Configuration configuration_;
    uint64_t clientCount_ = 0;
    bool blessWasCancelled_ = false;
    bool helperNeedsForcedBless_ = false;
    bool isLaunching_ = false;
    // The folders the running connection's scan consents named (links resolved).
    std::vector<std::string> scanFolders_;
    InstallObstacles lastObstacles_;
    std::string lastLaunchFailure_;

    // Blocks queued by the connection's handlers run only while it lives.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    mutable std::mutex connectionMutex_;
    std::shared_ptr<IpcConnection> connection_;
    std::shared_ptr<AdminHelperProtocol> helper_;
    std::shared_ptr<AdminAuthorizationRequest> authorizing_;
    // Set by cancelAuthorization(), also before the launch reaches its wait;
    // cleared when the user's acquisition is done.
    std::atomic<bool> authorizationCancelled_{false};
};

} // namespace qv
