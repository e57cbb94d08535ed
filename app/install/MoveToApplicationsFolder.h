#pragma once
// The offer, once per start, to move an application started from elsewhere
// (the Downloads folder, an unpacked archive, an AppDir, a mounted image) to
// the system-wide /opt/quorvanta. The copy is made root-owned by our own
// installer (quorvanta-move-install beside the application) that pkexec runs
// with an administrator's consent, so that the privileged helper accepts the
// moved copy as its client. The copy is then started by argument vector with
// "--relaunch-after-pid PID" and this process quits; the bundle it started
// from goes to the Trash, and a disk image it ran from is detached by the
// copy once this process has ended.
//
// Everything the offer touches of the system comes through
// MoveApplicationEnvironment, so that tests run it on fixture trees with a
// fake prompter and process starter.

#include "app/install/MoveInstallation.h"

#include <QString>

class QMessageBox;

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class MoveApplicationProcessStarter {
public:
    virtual ~MoveApplicationProcessStarter() = default;
    // Runs the argument vector (argv[0] an absolute path, never a shell) and
    // waits: its exit status, or -1 when it could not run or was killed.
    virtual int run(const std::vector<std::string>& argv) = 0;
    // Starts it without waiting; false when it could not be started.
    virtual bool startDetached(const std::vector<std::string>& argv) = 0;
};
std::shared_ptr<MoveApplicationProcessStarter> MoveApplicationSystemProcessStarter();

class MoveApplicationPrompter {
public:
    struct Answer {
        bool move = false;
        bool suppress = false; // the suppression box was ticked
    };
    virtual ~MoveApplicationPrompter() = default;
    // The offer, modal: "Move to Applications Folder" (default) or "Do Not
    // Move" (Escape), with the suppression box.
    virtual Answer askToMove(const QString& message, const QString& informativeText) = 0;
    // The failure alert, modal, one button.
    virtual void showFailure(const QString& message, const QString& informativeText) = 0;
};
// The desktop's own message box.
std::shared_ptr<MoveApplicationPrompter> MoveApplicationAlertPrompter();
// The offer's box: "Move to Applications Folder" the default button, "Do Not
// Move" on Escape, the suppression box in a smaller font.
std::unique_ptr<QMessageBox> MoveApplicationOfferBox(const QString& message, const QString& informativeText);

// The loop device a folder's file system lies on, and the image file behind it.
struct MoveApplicationDiskImage {
    std::string device;      // "loop3"
    std::string backingFile; // "/home/u/Downloads/Quorvanta.img"
    bool found() const { return !device.empty(); }
};
MoveApplicationDiskImage MoveApplicationDiskImageOfFolder(const std::string& folder);

struct MoveApplicationEnvironment {
    std::string executablePath;           // this process's executable
    MoveInstallPaths paths;               // where the copy goes
    // Where an installed application lies: it is never offered the move.
    std::vector<std::string> installedFolders{"/opt", "/usr", "/usr/local"};
    std::vector<std::string> downloadsFolders;
    std::string pkexecPath;               // empty: pkexec is not there
    bool runningAsRoot = false;
    long pid = 0;
    QString settingsFile;                 // empty: the application's settings
    std::function<MoveApplicationDiskImage(const std::string& folder)> diskImageOfFolder;
    // Whether another process of this user runs this executable.
    std::function<bool(const std::string& executable)> isRunning;
    std::function<std::string(const std::string& device)> loopBackingFile;
    std::shared_ptr<MoveApplicationProcessStarter> processStarter;
    std::shared_ptr<MoveApplicationPrompter> prompter;
    // Ends the application normally (exit status 0).
    std::function<void()> quit;

    // This process on this system.
    static MoveApplicationEnvironment system();
};

// What the offer would show, or that there is none.
struct MoveApplicationOffer {
    bool offer = false;
    std::string bundle;
    bool nested = false;                // inside an *.AppDir
    MoveApplicationDiskImage diskImage; // on a loop device
    bool needsAuthorization = false;
    QString message;
    QString informativeText;
};
MoveApplicationOffer MoveApplicationOfferFor(const MoveApplicationEnvironment& environment);

enum class MoveApplicationOutcome { NotOffered, Declined, Cancelled, Failed, SwitchedToRunning, Moved };

// Suppressed, installed or not a bundle of ours: nothing. Else the offer; on
// consent the copy, the completion action, the relaunch and the quit (the
// caller goes on until the event loop ends). Runs on the main thread: the
// alert is modal, and the copy (pkexec and the installer) runs on a thread of
// its own while the main loop turns (dispatch/MainThreadWait.h).
MoveApplicationOutcome MoveToApplicationsFolderIfNeeded(const MoveApplicationEnvironment& environment,
                                                        const std::function<void()>& completion = {});
// The main window's call, once per start: this process on this system. It
// also detaches, in the background, a disk image that the copy this process
// replaced ran from.
MoveApplicationOutcome MoveToApplicationsFolderIfNeeded(const std::function<void()>& completion = {});

// Moves the item to the Trash; false (logged) when it cannot.
bool MoveApplicationTrashItem(const std::string& path);
// The starting bundle after a move. Moved to the Trash, never removed: what
// lies there is the user's, and the Trash can give it back.
bool MoveApplicationDeleteItem(const std::string& path);
// Starts "<destination>/bin/quorvanta --relaunch-after-pid PID" without
// waiting; false when it could not be started.
bool MoveApplicationRelaunch(const std::string& destination, const MoveApplicationEnvironment& environment);

// The settings key of the suppression, and of the disk image the relaunched
// copy detaches ("device\nbacking file").
inline constexpr const char* kMoveApplicationSuppressKey = "moveToApplicationsFolderAlertSuppress";
inline constexpr const char* kMoveApplicationDetachKey = "MoveApplication_detachDiskImage";

// Detaches, through the disk layer, the image the key names, once, and only
// while the loop device still has that image behind it. Blocks.
void MoveApplicationDetachPendingDiskImage(const MoveApplicationEnvironment& environment);

} // namespace qv
