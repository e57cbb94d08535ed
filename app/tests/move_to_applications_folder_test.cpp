/*
 * Tests the offer to move the application into the Applications folder, and the installer program
 * that does the copying. The first fixture builds an environment of fakes: a prompter gives a
 * preset answer, a starter records the commands or runs the installer, and a move shows in its
 * outcome, the recorded commands, the alerts and the number of quits. The second fixture runs the
 * installer as a child process, or calls its bundle function directly with chosen checks. Both
 * work in a temporary folder whose staging subfolder takes the place of the file system root.
 * Tests that need root, a loop device or a full program path skip themselves where these are not
 * to be had.
 */
#include "app/install/MoveToApplicationsFolder.h"

#include "app/install/MoveInstallation.h"

#include "app/BusyWindowWait.h"
#include "engine/tests/support/ScanFixtures.h"

#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/core/tests/support/RootOnly.h"
#include "platform/disks/DiskOperator.h"
#include "platform/disks/MountInfo.h"
#include "platform/disks/tests/support/LoopImage.h"
#include "platform/dispatch/MainThreadWait.h"
#include "platform/dispatch/Queue.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/layers/UserInputBlocker.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "uikit/tests/support/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qv;

namespace {

// The usual Linux id of 'nobody', used below both as user and as group id.
constexpr uid_t kNobody = 65534;

// A file that cannot be opened reads as an empty string, so a missing file fails the comparisons
// below with their non-empty texts.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the folders above the file first, so `path` must contain a slash. An existing file is
// overwritten. The mode is set by chmod and not at creation, so the umask takes nothing from it:
// 0666 really becomes 0666.
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
    // The unnamed stream is closed at the end of this statement, so the content is on file before
    // the mode changes.
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
}

// A bundle of ours: the program, its texts and the installer beside it.
void makeBundle(const std::string& bundle)
{
    // Only a text to recognise the copy by; no test starts this file as a program.
    writeFile(bundle + "/bin/quorvanta", "#program\n", 0755);
    writeFile(bundle + "/share/quorvanta/texts/en.texts", "[Table]\n");
    writeFile(bundle + "/share/icons/hicolor/scalable/apps/quorvanta.svg", "<svg/>\n");
    // The real installer has to lie in the bundle, because the tests start it from there.
    // QFile::copy does not overwrite, so a second call for the same folder keeps the installer
    // that is already in place.
    QFile::copy(QStringLiteral(QV_MOVE_INSTALL_BIN), QString::fromStdString(bundle + "/bin/quorvanta-move-install"));
    ::chmod((bundle + "/bin/quorvanta-move-install").c_str(), 0755);
}

// A missing folder gives an empty list, so a check for "nothing left" holds whether the folder was
// never made or is empty. Hidden and System are needed to see dot files, pipes and links without a
// target, which a half-done copy could leave behind.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(folder))
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        names.push_back(name.toStdString());
    return names;
}

// Stands in for the user: it gives the preset answer at once, keeps the texts of the last question
// and collects the failure alerts in order.
class FakePrompter final : public MoveApplicationPrompter {
public:
    // Set before the move is started; its two parts are whether to move and whether the suppress
    // box is ticked, as in {true, false}.
    Answer answer;
    int asked = 0;
    QString message;
    QString informative;
    std::vector<std::pair<QString, QString>> failures;

    Answer askToMove(const QString& m, const QString& i) override
    {
        ++asked;
        message = m;
        informative = i;
        return answer;
    }
    void showFailure(const QString& m, const QString& i) override { failures.emplace_back(m, i); }
};

// Records every argument vector; a run either answers a set status or, with
// `runInstaller`, runs the installer itself (pkexec left out).
class RecordingStarter final : public MoveApplicationProcessStarter {
public:
    // The exit status reported when the installer is not really run. The tests use 0 for a
    // finished copy, 126 for a password prompt that was cancelled, which raises no alert, and 127
    // for a refusal, which does.
    int status = 0;
    bool runInstaller = false;
    // Filled on whichever thread calls run(), which is not the main one while the window shows its
    // wait. The tests read it after the move has returned.
    std::vector<std::vector<std::string>> runs;
    std::vector<std::vector<std::string>> detached;
    // Called at the start of each run, on the thread that runs it.
    std::function<void()> duringRun;

    int run(const std::vector<std::string>& argv) override
    {
        // Recorded before the hook and before the installer starts, so a run that fails is listed
        // too.
        runs.push_back(argv);
        if (duringRun)
            duringRun();
        if (!runInstaller)
            return status;
        // Drops pkexec from the front, if it is there: {pkexec, installer, --root, staging}
        // becomes {installer, --root, staging}. A run made as root has no such first element and
        // is kept whole. `argv` must not be empty.
        std::vector<std::string> rest(argv.begin() + (argv.front() == kPkexec ? 1 : 0), argv.end());
        // The program and its arguments are handed over separately, so the first element is split
        // off again.
        return runProgram(rest.front(), std::vector<std::string>(rest.begin() + 1, rest.end()));
    }
    bool startDetached(const std::vector<std::string>& argv) override
    {
        // Nothing is started; the tests only look at what would have been.
        detached.push_back(argv);
        return true;
    }
    // Serves both as the path given to the environment and as the mark that run() looks for. It is
    // never executed, so the machine need not have it.
    static constexpr const char* kPkexec = "/usr/bin/pkexec";
};

// Notes the unmount and eject requests in one list, so that their order can be compared as well as
// their targets.
class FakeDiskOperator final : public DiskOperator {
public:
    std::vector<std::string> calls;
    std::string wholeDiskOfVolume(const std::string&) override { return {}; }
    DiskOperationResult unmountVolume(const std::string& m) override
    {
        calls.push_back("unmount " + m);
        return {};
    }
    DiskOperationResult unmountWholeDisk(const std::string& d) override
    {
        calls.push_back("unmountWhole " + d);
        return {};
    }
    DiskOperationResult ejectDisk(const std::string& d) override
    {
        calls.push_back("eject " + d);
        return {};
    }
};

// The environment shares the prompter and the starter with the fixture. A test can therefore
// change an answer or a status after the environment was built, and can read the results once the
// move has returned.
class MoveToApplicationsFolderTest : public ::testing::Test {
protected:
    // Deleted with all that lies in it when the test ends, the staging folder and the Trash
    // included.
    QTemporaryDir dir;
    std::string base;
    std::shared_ptr<FakePrompter> prompter = std::make_shared<FakePrompter>();
    std::shared_ptr<RecordingStarter> starter = std::make_shared<RecordingStarter>();
    // Counts the requests to quit, which would otherwise end the test program.
    int quits = 0;
    // The messages are compared word for word with English literals, so the texts have to be the
    // English ones while a test runs.
    test::ScopedEnglishTexts texts;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        base = dir.path().toStdString();
        // The Trash of this test, not the user's.
        QDir().mkpath(QString::fromStdString(base + "/data"));
        // Set before a test can move anything, since a finished move puts its source bundle in the
        // Trash, found later under data/Trash/files.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(base + "/data"));
    }

    // Describes a program started from `bundle` on a machine that lies wholly below `base`. It is
    // not marked as root, so a move goes through pkexec unless a test sets `runningAsRoot`.
    MoveApplicationEnvironment environmentFor(const std::string& bundle)
    {
        MoveApplicationEnvironment environment;
        environment.executablePath = bundle + "/bin/quorvanta";
        // With this root the copy lands in staging/opt/quorvanta instead of /opt/quorvanta.
        environment.paths.root = base + "/staging";
        environment.installedFolders = {base + "/opt", base + "/usr"};
        environment.downloadsFolders = {base + "/Downloads"};
        environment.pkexecPath = RecordingStarter::kPkexec;
        // An arbitrary number that has to turn up again as the argument of --relaunch-after-pid.
        environment.pid = 4242;
        // One file per test. It holds the suppress flag, and it also carries the disk image still
        // to be detached from the move to the relaunched copy.
        environment.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        // By default there is no disk image and no running copy; a test that is about one of them
        // replaces just that function.
        environment.diskImageOfFolder = [](const std::string&) { return MoveApplicationDiskImage{}; };
        environment.isRunning = [](const std::string&) { return false; };
        environment.processStarter = starter;
        environment.prompter = prompter;
        // Captures the fixture, so the environment must not outlive the test.
        environment.quit = [this] { ++quits; };
        return environment;
    }

    // Reads the flag back from the settings file and not from any object of the move. A missing
    // file or key counts as not suppressed.
    bool suppressed() const
    {
        return QSettings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
            .value(QLatin1String(kMoveApplicationSuppressKey), false)
            .toBool();
    }
};

// Goes through the places a program may be started from and checks the decision, and the full text
// where there is an offer.
TEST_F(MoveToApplicationsFolderTest, OffersOnlyWhereTheApplicationIsNotInstalled)
{
    struct Case {
        std::string where;
        bool root;
        bool offer;
        std::string note;
    };
    // The third case is the destination itself, which counts as installed although it is in
    // neither installed folder. The two Downloads cases differ only in `root`: root gets the
    // remark on clutter, others get the password remark in its place. Elsewhere root gets no
    // remark at all.
    const std::vector<Case> cases{
        {"/opt/quorvanta", false, false, ""},
        {"/usr/local", false, false, ""},
        {"/staging/opt/quorvanta", false, false, ""},
        {"/Downloads/Quorvanta", true, true, "This will keep your Downloads folder uncluttered."},
        {"/Downloads/Quorvanta", false, true, "Note that this will require an administrator password."},
        {"/elsewhere/Quorvanta", true, true, ""},
        // Inside an AppDir it is offered even below an installed folder.
        {"/opt/Quorvanta.AppDir/usr", false, true, "Note that this will require an administrator password."},
        // A build tree (./run.sh) never is.
        {"/build/app/out", true, false, ""},
    };
    // Marks base/build as a build tree. The bundle of the last case lies two folders deeper, in
    // build/app/out, so the mark has to be found from below.
    writeFile(base + "/build/CMakeCache.txt", "");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.where);
        makeBundle(base + each.where);
        MoveApplicationEnvironment environment = environmentFor(base + each.where);
        environment.runningAsRoot = each.root;
        const MoveApplicationOffer offer = MoveApplicationOfferFor(environment);
        EXPECT_EQ(offer.offer, each.offer);
        // Without an offer the texts are of no interest and are not checked.
        if (!each.offer)
            continue;
        EXPECT_EQ(offer.message, QStringLiteral("Move to Applications folder?"));
        // A remark is joined on with one blank; without a remark the sentence must end without a
        // trailing blank.
        const QString expected = QStringLiteral("I can move myself to the Applications folder if you'd like.")
                                 + (each.note.empty() ? QString() : QStringLiteral(" ") + QString::fromStdString(each.note));
        EXPECT_EQ(offer.informativeText, expected);
        // Just the AppDir case counts as nested; its bundle is the usr folder inside the AppDir.
        EXPECT_EQ(offer.nested, each.where.find(".AppDir") != std::string::npos);
    }
}

// A wrong yes would be costly here: a finished move puts the source folder in the Trash, so a home
// folder taken for a bundle would go there with everything in it.
TEST_F(MoveToApplicationsFolderTest, AFolderThatIsNotOneOfOursIsNeverABundle)
{
    // A program copied into ~/bin: the home folder must not be taken for a bundle.
    const std::string home = base + "/home";
    writeFile(home + "/bin/quorvanta", "#program\n", 0755);
    writeFile(home + "/Documents/letter.txt", "dear\n");
    EXPECT_FALSE(MoveApplicationOfferFor(environmentFor(home)).offer);
    // The whole procedure has to come to the same decision as the offer, and without asking the
    // user.
    EXPECT_EQ(MoveToApplicationsFolderIfNeeded(environmentFor(home)), MoveApplicationOutcome::NotOffered);
    EXPECT_EQ(prompter->asked, 0);
    // Nor is one whose bin holds programs of others.
    makeBundle(base + "/local");
    // This bundle is complete; the one extra program in its bin is enough to rule it out.
    writeFile(base + "/local/bin/other-tool", "", 0755);
    EXPECT_FALSE(MoveApplicationOfferFor(environmentFor(base + "/local")).offer);
}

// The box counts only together with "do not move". Ticking it and then moving stores nothing, so a
// move that fails or is cancelled can be offered again.
TEST_F(MoveToApplicationsFolderTest, OnlyDoNotMoveWithTheBoxTickedSuppresses)
{
    const std::string bundle = base + "/Downloads/Quorvanta";
    makeBundle(bundle);
    struct Case {
        bool move;
        bool suppress;
        bool stored;
    };
    // The cases share one settings file, so the order matters: {false, true} stores the flag and
    // has to come last, or the cases after it would not be asked any more.
    for (const Case& each : {Case{false, false, false}, Case{true, true, false}, Case{false, true, true}}) {
        SCOPED_TRACE(std::to_string(each.move) + std::to_string(each.suppress));
        prompter->answer = {each.move, each.suppress};
        starter->status = 126; // a move is cancelled at the password
        MoveToApplicationsFolderIfNeeded(environmentFor(bundle));
        EXPECT_EQ(suppressed(), each.stored);
    }
    // The last case left the flag stored, so this further call must end before the prompter is
    // reached and the count stays the same.
    const int asked = prompter->asked;
    EXPECT_EQ(MoveToApplicationsFolderIfNeeded(environmentFor(bundle)), MoveApplicationOutcome::NotOffered);
    EXPECT_EQ(prompter->asked, asked);
    EXPECT_TRUE(prompter->failures.empty()); // a cancelled password is the user's choice
}

// Follows a complete move with the real installer, from the command through the copy and the
// relaunch to the Trash.
TEST_F(MoveToApplicationsFolderTest, APathWithQuoteBlankAndNewlineIsCopiedAndRelaunchedByArgv)
{
    // The quotes, blanks and the newline would split or end a command line made for a shell. As
    // one element of an argument vector the path arrives unchanged.
    const std::string bundle = base + "/it's a \"odd\"\nfolder/Quorvanta";
    makeBundle(bundle);
    writeFile(bundle + "/share/quorvanta/texts/de.texts", "[Tabelle]\n");
    starter->runInstaller = true;
    prompter->answer = {true, false};
    bool completed = false;
    const MoveApplicationEnvironment environment = environmentFor(bundle);
    EXPECT_EQ(MoveToApplicationsFolderIfNeeded(environment, [&] { completed = true; }),
              MoveApplicationOutcome::Moved);

    const std::string staging = base + "/staging";
    ASSERT_EQ(starter->runs.size(), 1u);
    // The bundle is not named as an argument; the installer gets only the staging root and works
    // on the bundle it lies in.
    EXPECT_EQ(starter->runs[0], (std::vector<std::string>{RecordingStarter::kPkexec,
                                                          bundle + "/bin/quorvanta-move-install", "--root", staging}));
    EXPECT_EQ(slurp(staging + "/opt/quorvanta/bin/quorvanta"), "#program\n");
    EXPECT_EQ(slurp(staging + "/opt/quorvanta/share/quorvanta/texts/de.texts"), "[Tabelle]\n");
    // The entry names /opt without the staging folder in front: the root decides where files are
    // written, not the paths they contain.
    EXPECT_NE(slurp(staging + "/usr/local/share/applications/quorvanta.desktop").find("Exec=/opt/quorvanta/bin/quorvanta %U"),
              std::string::npos);
    // The copy is what gets started, not the source, and it is told the pid set in the
    // environment.
    ASSERT_EQ(starter->detached.size(), 1u);
    EXPECT_EQ(starter->detached[0], (std::vector<std::string>{staging + "/opt/quorvanta/bin/quorvanta",
                                                              "--relaunch-after-pid", "4242"}));
    // The completion callback and the quit both belong to a successful move; the quit is requested
    // exactly once.
    EXPECT_TRUE(completed);
    EXPECT_EQ(quits, 1);
    // The bundle it started from went to the Trash (and can come back).
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(bundle)));
    // The files folder of the Trash holds the bundle under its own name.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(base + "/data/Trash/files/Quorvanta/bin/quorvanta")));
    EXPECT_TRUE(prompter->failures.empty());
}

// A copy that breaks off must change nothing: no folder in opt, no menu entry, the source still in
// place, no relaunch and no quit.
TEST_F(MoveToApplicationsFolderTest, AFailedCopyShowsTheAlertAndLeavesNothing)
{
    const std::string bundle = base + "/Downloads/Quorvanta";
    makeBundle(bundle);
    // Neither file, folder nor link: the installer refuses it.
    ASSERT_EQ(::mkfifo((bundle + "/share/quorvanta/pipe").c_str(), 0644), 0);
    starter->runInstaller = true;
    prompter->answer = {true, false};
    EXPECT_EQ(MoveToApplicationsFolderIfNeeded(environmentFor(bundle)), MoveApplicationOutcome::Failed);
    ASSERT_EQ(prompter->failures.size(), 1u);
    EXPECT_EQ(prompter->failures[0].first, QStringLiteral("Could not move to Applications folder"));
    // The list includes hidden names, so a temporary copy left beside the destination would show
    // up too.
    EXPECT_TRUE(entriesOf(base + "/staging/opt").empty());
    EXPECT_TRUE(entriesOf(base + "/staging/usr/local/share/applications").empty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(bundle + "/bin/quorvanta")));
    EXPECT_TRUE(starter->detached.empty());
    EXPECT_EQ(quits, 0);
}

// Two ways to have no permission. With no pkexec on the machine no command is tried at all; with
// status 127 one was tried and turned down. Each raises its own alert, and the program goes on
// from where it is.
TEST_F(MoveToApplicationsFolderTest, WithoutPkexecOrWhenRefusedTheAlertSaysSoAndNothingChanges)
{
    const std::string bundle = base + "/Downloads/Quorvanta";
    makeBundle(bundle);
    prompter->answer = {true, false};

    MoveApplicationEnvironment environment = environmentFor(bundle);
    environment.pkexecPath.clear();
    EXPECT_EQ(MoveToApplicationsFolderIfNeeded(environment), MoveApplicationOutcome::Failed);
    EXPECT_TRUE(starter->runs.empty());

    starter->status = 127;
    EXPECT_EQ(MoveToApplicationsFolderIfNeeded(environmentFor(bundle)), MoveApplicationOutcome::Failed);
    // The prompter is the same for both attempts, so the first alert belongs to the missing pkexec
    // and the second to the refusal.
    ASSERT_EQ(prompter->failures.size(), 2u);
    EXPECT_NE(prompter->failures[0].second.indexOf(QStringLiteral("pkexec")), -1);
    EXPECT_NE(prompter->failures[1].second.indexOf(QStringLiteral("refused")), -1);
    EXPECT_TRUE(starter->detached.empty());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(bundle + "/bin/quorvanta")));
}

// The program cannot detach the image it runs from. The move therefore leaves a note of the device
// and its backing file, and the relaunched copy acts on it.
TEST_F(MoveToApplicationsFolderTest, ADiskImageIsKeptAndDetachedByTheRelaunchedCopy)
{
    const std::string bundle = base + "/media/Quorvanta";
    makeBundle(bundle);
    starter->runInstaller = true;
    prompter->answer = {true, false};
    MoveApplicationEnvironment environment = environmentFor(bundle);
    environment.runningAsRoot = true;
    // The device is named without /dev/. The backing file goes with it because a loop number can
    // be given to another image later.
    environment.diskImageOfFolder = [](const std::string&) { return MoveApplicationDiskImage{"loop7", "/img/Q.img"}; };
    ASSERT_EQ(MoveToApplicationsFolderIfNeeded(environment), MoveApplicationOutcome::Moved);
    EXPECT_EQ(starter->runs.at(0).front(), bundle + "/bin/quorvanta-move-install"); // root: no pkexec
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(bundle + "/bin/quorvanta"))); // not trashed

    // Takes the place of the disk operator for the whole process, until it is reset at the end of
    // the test.
    auto disks = std::make_shared<FakeDiskOperator>();
    DiskOperator::setCurrent(disks);
    // Another image on that loop number since: left alone.
    environment.loopBackingFile = [](const std::string&) { return std::string("/other.img"); };
    // The note says /img/Q.img, but loop7 now holds /other.img, so there must be no unmount and no
    // eject.
    MoveApplicationDetachPendingDiskImage(environment);
    EXPECT_TRUE(disks->calls.empty());

    // Leaves a new note. The bundle was kept, not trashed, so it can be moved a second time.
    ASSERT_EQ(MoveToApplicationsFolderIfNeeded(environment), MoveApplicationOutcome::Moved);
    environment.loopBackingFile = [](const std::string&) { return std::string("/img/Q.img"); };
    MoveApplicationDetachPendingDiskImage(environment);
    MoveApplicationDetachPendingDiskImage(environment); // once only
    // The unmount has to come before the eject. Two calls gave one pair, so the first call used
    // the note up.
    EXPECT_EQ(disks->calls, (std::vector<std::string>{"unmountWhole loop7", "eject loop7"}));
    DiskOperator::setCurrent(nullptr);
}

// Installing over a program that runs is avoided: the installer is not called, the installed copy
// is started and this one quits.
TEST_F(MoveToApplicationsFolderTest, ARunningCopyAtTheDestinationIsBroughtForward)
{
    const std::string bundle = base + "/Downloads/Quorvanta";
    makeBundle(bundle);
    prompter->answer = {true, false};
    MoveApplicationEnvironment environment = environmentFor(bundle);
    const std::string running = base + "/staging/opt/quorvanta/bin/quorvanta";
    environment.isRunning = [running](const std::string& executable) { return executable == running; };
    EXPECT_EQ(MoveToApplicationsFolderIfNeeded(environment), MoveApplicationOutcome::SwitchedToRunning);
    EXPECT_TRUE(starter->runs.empty());
    // Just the program, without --relaunch-after-pid, unlike the start after a copy.
    EXPECT_EQ(starter->detached, (std::vector<std::vector<std::string>>{{running}}));
    EXPECT_EQ(quits, 1);
}

// The running application makes itself non-dumpable, which hides its exe
// link and hands its /proc folder to root: the real check must still find a
// copy the same (unprivileged) user runs, and only that user's.
TEST_F(MoveToApplicationsFolderTest, TheSystemFindsARunningCopyThatHidesItsExecutable)
{
    char self[PATH_MAX];
    // readlink writes no terminating zero, so the string below is made from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    const std::string executable(self, size_t(length));
    // The arguments in this file are each ended by a zero byte. Comparing with the path plus that
    // byte asks for the whole first argument, so /x/test is not mistaken for /x/test2.
    const std::optional<std::string> arguments = readWholeFile("/proc/self/cmdline");
    if (!arguments || !arguments->starts_with(executable + '\0'))
        GTEST_SKIP() << "started by a relative path; the copy's first argument must name the program in full";
    // The copy is a fork of this program, so it runs `executable` and was
    // started with it as its first argument. It is looked for as a user that
    // runs no other copy (nobody): the user who runs the test runs this one.
    QV_SKIP_WHEN(test::whyNotRoot("the copy is looked for as another user than the test program's"));
    std::string skip;
    // The function's own results are 0 when just the right program was found, 1 when it was missed
    // or a wrong one matched, 3 when a copy already ran, and 4 when the copy did not hide in time.
    // -1 means that it could not be run unprivileged; the reason is then in `skip`.
    const int result = test::runUnprivileged(
        [&] {
            const auto isRunning = MoveApplicationEnvironment::system().isRunning;
            if (isRunning(executable))
                return 3; // nothing else of this user runs this program yet
            // The child keeps the executable and the arguments of its parent, hides itself and
            // then sleeps until it is killed.
            const pid_t copy = ::fork();
            if (copy == 0) {
                ::prctl(PR_SET_DUMPABLE, 0);
                ::pause();
                ::_exit(0);
            }
            // Until the copy has hidden itself, it is found the plain way.
            bool hidden = false;
            // At most 30000 rounds of 2 ms, about a minute. Without this wait the check could
            // succeed through the link that is still readable and prove nothing about a hidden
            // copy.
            for (int i = 0; i < 30000 && !hidden; ++i) {
                char link[PATH_MAX];
                hidden = ::readlink(("/proc/" + std::to_string(copy) + "/exe").c_str(), link, sizeof link) < 0;
                if (!hidden)
                    ::usleep(2000);
            }
            const bool found = isRunning(executable);
            // The counter-check: a search that took every hidden process for a match would wrongly
            // say yes here.
            const bool other = isRunning(executable + ".other");
            ::kill(copy, SIGKILL);
            ::waitpid(copy, nullptr, 0);
            // Looked at only after the copy was killed and reaped, so no result leaves a sleeping
            // process behind.
            if (!hidden)
                return 4;
            return found && !other ? 0 : 1;
        },
        &skip);
    if (result == -1)
        GTEST_SKIP() << skip;
    EXPECT_NE(result, 4) << "the copy never became non-dumpable";
    EXPECT_NE(result, 3) << "another copy of this program already ran";
    EXPECT_EQ(result, 0) << "a non-dumpable copy of the same user was not found";
}

// The same course as with the made-up image, but with a real loop device, the real lookup and the
// system's disk layer.
TEST_F(MoveToApplicationsFolderTest, AnApplicationOnALoopMountedImageIsFoundAndTheImageDetached)
{
    test::LoopImage image;
    if (const std::string why = image.create(); !why.empty())
        GTEST_SKIP() << "Loop-mounted volume not possible here: " << why;
    const std::string bundle = image.mountPoint() + "/Quorvanta";
    makeBundle(bundle);
    const MoveApplicationDiskImage found = MoveApplicationDiskImageOfFolder(image.mountPoint());
    // The lookup gives a name such as loop7, while the test image gives the full device path.
    EXPECT_EQ("/dev/" + found.device, image.loopDevice());
    ASSERT_FALSE(found.backingFile.empty());
    // An ordinary folder has no image, which shows as an empty device name.
    EXPECT_TRUE(MoveApplicationDiskImageOfFolder(base).device.empty());

    starter->runInstaller = true;
    prompter->answer = {true, false};
    MoveApplicationEnvironment environment = environmentFor(bundle);
    environment.runningAsRoot = true;
    // Puts the real lookup back in place of the fixture's stub.
    environment.diskImageOfFolder = MoveApplicationDiskImageOfFolder;
    ASSERT_EQ(MoveToApplicationsFolderIfNeeded(environment), MoveApplicationOutcome::Moved);
    EXPECT_EQ(slurp(base + "/staging/opt/quorvanta/bin/quorvanta"), "#program\n");

    // What the relaunched copy does at its start, through the system's disk layer.
    MoveApplicationEnvironment relaunched = MoveApplicationEnvironment::system();
    // The settings file is the one thing the two environments share, so the note about the image
    // must have been stored there.
    relaunched.settingsFile = environment.settingsFile;
    MoveApplicationDetachPendingDiskImage(relaunched);
    EXPECT_FALSE(image.isMounted());
}

// The installer on its own, on staging folders.
class MoveInstallerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string base;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        base = dir.path().toStdString();
    }

    // Runs the installer lying in the bundle, as `uid` when not root; as root
    // with PKEXEC_UID set to `pkexecUid` when given, as pkexec would. What it
    // writes to stderr goes to `errors`.
    int runInstaller(const std::string& bundle, const std::vector<std::string>& arguments, uid_t uid,
                     std::string* errors = nullptr, const char* pkexecUid = nullptr)
    {
        // Lies in the test's own folder and is removed after each run, so one run's messages do
        // not get into the next.
        const std::string errorFile = base + "/installer-errors.txt";
        // The child ends with 97, 98 or 99 when redirecting, starting or changing the user fails.
        // These differ from the 0, 1 and 2 expected of the installer, so a broken setup is not
        // taken for its answer.
        const pid_t child = ::fork();
        if (child == 0) {
            if (errors) {
                // Opened before the user changes: a descriptor opened by root stays usable,
                // although 'nobody' could not open this file of mode 0600.
                const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || ::dup2(fd, 2) < 0)
                    ::_exit(97);
            }
            // The group goes first, since after setuid the process no longer has the right to
            // change it. With uid 0 the ids stay as they are, so a test started by an ordinary
            // user runs the installer as that user.
            if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                ::_exit(99);
            // Removed when not asked for, so a value inherited from the test's own surroundings
            // cannot change how the installer behaves.
            if (pkexecUid)
                ::setenv("PKEXEC_UID", pkexecUid, 1);
            else
                ::unsetenv("PKEXEC_UID");
            const std::string program = bundle + "/bin/quorvanta-move-install";
            // The pointers refer to `program` and `arguments`, which both live until execv
            // replaces the process.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& each : arguments)
                argv.push_back(const_cast<char*>(each.c_str()));
            // execv finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(98);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Read after the child has ended, so its messages are complete.
        if (errors) {
            *errors = slurp(errorFile);
            ::unlink(errorFile.c_str());
        }
        // -1 stands for a child that was ended by a signal and has no exit status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Changes the root alone; the other paths keep their defaults and are taken below it.
    static MoveInstallPaths stagedAt(const std::string& staging)
    {
        MoveInstallPaths paths;
        paths.root = staging;
        return paths;
    }
    // The checks of a root run that pkexec made for 'nobody'.
    static MoveInstallChecks installingNobody()
    {
        MoveInstallChecks checks;
        checks.installingUser = kNobody;
        return checks;
    }

    // Gives a whole tree to one user and to the group of the same number. lchown and lstat act on
    // a link itself, so neither the target of a link nor a folder behind it is touched. A file's
    // set-id bits are lost on the way and have to be set again.
    void chownTree(const std::string& path, uid_t uid)
    {
        ::lchown(path.c_str(), uid, uid);
        QDir folder(QString::fromStdString(path));
        for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const std::string child = path + "/" + name.toStdString();
            struct stat status;
            ::lstat(child.c_str(), &status);
            if (S_ISDIR(status.st_mode))
                chownTree(child, uid);
            else
                ::lchown(child.c_str(), uid, uid);
        }
    }
};

TEST_F(MoveInstallerTest, UnprivilegedItCopiesBesideRenamesIntoPlaceAndMovesTheOldAside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    ::chmod(base.c_str(), 0755);
    const std::string bundle = base + "/Quorvanta";
    const std::string staging = base + "/staging";
    makeBundle(bundle);
    QDir().mkpath(QString::fromStdString(staging));
    // The unprivileged run has to read the bundle and write to the staging folder, so both must
    // belong to 'nobody'.
    chownTree(base, kNobody);

    // Without a staging folder it needs root.
    EXPECT_EQ(runInstaller(bundle, {}, kNobody), 1);
    // Status 2 stands for arguments that are not accepted, here --root without its folder; status
    // 1 for an installation that was refused.
    EXPECT_EQ(runInstaller(bundle, {"--root"}, kNobody), 2);

    ASSERT_EQ(runInstaller(bundle, {"--root", staging}, kNobody), 0);
    EXPECT_EQ(slurp(staging + "/opt/quorvanta/bin/quorvanta"), "#program\n");
    // After a first installation there is the copy alone: no temporary folder and nothing set
    // aside.
    EXPECT_EQ(entriesOf(staging + "/opt"), (std::vector<std::string>{"quorvanta"}));

    // A changed program text tells the second copy from the first.
    writeFile(bundle + "/bin/quorvanta", "#second\n", 0755);
    ASSERT_EQ(runInstaller(bundle, {"--root", staging}, kNobody), 0);
    EXPECT_EQ(slurp(staging + "/opt/quorvanta/bin/quorvanta"), "#second\n");
    const std::vector<std::string> entries = entriesOf(staging + "/opt");
    ASSERT_EQ(entries.size(), 2u); // the copy and the earlier one, aside; no temporary
    // Picks the entry that is not the copy, whatever the order of the list. Its name begins with
    // quorvanta.old- and the rest is left open.
    const std::string aside = entries[0] == "quorvanta" ? entries[1] : entries[0];
    EXPECT_EQ(aside.rfind("quorvanta.old-", 0), 0u);
    // The earlier installation was renamed, not deleted, so its content is still complete.
    EXPECT_EQ(slurp(staging + "/opt/" + aside + "/bin/quorvanta"), "#program\n");
}

// Every entry below `folder`, links included, with its status.
void walkTree(const std::string& folder, const std::function<void(const std::string&, const struct stat&)>& visit)
{
    for (const std::string& name : entriesOf(folder)) {
        const std::string path = folder + "/" + name;
        // lstat describes a link itself, so a link to a folder is visited but not entered, and the
        // walk cannot run in circles.
        struct stat status;
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
        visit(path, status);
        if (S_ISDIR(status.st_mode))
            walkTree(path, visit);
    }
}

// The bundle belongs to 'nobody' and has modes that are too generous. A copy made by root must
// take over neither, yet must keep the relative links working.
TEST_F(MoveInstallerTest, AsRootTheCopyIsRootsAndKeepsOnlyLinksWithinTheBundle)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const std::string bundle = base + "/Quorvanta";
    const std::string staging = base + "/staging";
    makeBundle(bundle);
    // Mode 04775 has both a set-user bit and write permission for the group; the copy has to lose
    // the two.
    writeFile(bundle + "/lib/libqv.so.1", "lib", 04775);
    ASSERT_EQ(::symlink("libqv.so.1", (bundle + "/lib/libqv.so").c_str()), 0);
    writeFile(bundle + "/share/quorvanta/texts/sub/de.texts", "[Tabelle]\n", 0666);
    ASSERT_EQ(::symlink("sub/de.texts", (bundle + "/share/quorvanta/texts/de.texts").c_str()), 0);
    // Everything in the source is now owned by 'nobody', so root as owner in the copy can only
    // come from the installer.
    chownTree(bundle, kNobody);
    ::chmod((bundle + "/lib/libqv.so.1").c_str(), 04775); // chown clears set-id

    ASSERT_EQ(runInstaller(bundle, {"--root", staging}, 0), 0);
    const std::string copy = staging + "/opt/quorvanta";
    struct stat status;
    ASSERT_EQ(::stat((copy + "/lib/libqv.so.1").c_str(), &status), 0);
    // 04775 has become 0755: the execute bits stay, the set-id bit and the group's write bit are
    // gone.
    EXPECT_EQ(status.st_mode & 07777, 0755u); // no set-id bit, no other writer
    char target[64] = {};
    // 10 is the length of "libqv.so.1". The buffer starts out zeroed, so the text is terminated
    // for the comparison that follows.
    EXPECT_EQ(::readlink((copy + "/lib/libqv.so").c_str(), target, sizeof target - 1), 10);
    EXPECT_STREQ(target, "libqv.so.1");
    // Read through the link into the sub folder, so this shows that link and target still fit
    // together.
    EXPECT_EQ(slurp(copy + "/share/quorvanta/texts/de.texts"), "[Tabelle]\n");
    ASSERT_EQ(::stat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);

    // Nothing in the copy that the installing user, or anyone but root, can change.
    int links = 0;
    walkTree(copy, [&](const std::string& path, const struct stat& each) {
        EXPECT_EQ(each.st_uid, 0u) << path;
        EXPECT_EQ(each.st_gid, 0u) << path;
        // The mode bits of a link say nothing about access, so its target is checked instead:
        // relative and without "..".
        if (S_ISLNK(each.st_mode)) {
            ++links;
            char text[PATH_MAX] = {};
            ASSERT_GT(::readlink(path.c_str(), text, sizeof text - 1), 0);
            EXPECT_NE(text[0], '/') << path;
            EXPECT_EQ(std::string(text).find(".."), std::string::npos) << path;
        } else {
            EXPECT_EQ(each.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID), 0u) << path;
        }
    });
    // The library link and the text link. The count also shows that the walk saw the tree and that
    // the links were not replaced by files.
    EXPECT_EQ(links, 2);

    const std::string entry = staging + "/usr/local/share/applications/quorvanta.desktop";
    ASSERT_EQ(::stat(entry.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
#ifdef QV_DESKTOP_FILE_VALIDATE
    // Checked only where the build names a validator.
    EXPECT_EQ(runProgram(QV_DESKTOP_FILE_VALIDATE, {entry}), 0);
#endif
}

// One bad entry is enough to refuse the whole bundle: the error has to name it, and neither a copy
// nor a menu entry may be left.
TEST_F(MoveInstallerTest, ALinkOutOfItsFolderOrAnotherUsersHardLinkRefusesTheWholeBundle)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as root and as an unprivileged user";
    ::chmod(base.c_str(), 0755);
    const std::string rootOnly = base + "/root-only";
    writeFile(rootOnly, "secret\n", 0600);
    struct Case {
        std::string entry;  // below the bundle
        std::string target; // a link's target; empty: a hard link to the root-only file
        bool asNobody;
    };
    // Links are judged from the folder they lie in. From lib, "../../x" leaves the bundle.
    // "sub/../.." goes into lib/sub, back to lib and up to the bundle, so it leaves lib although
    // it begins harmlessly. Absolute targets are refused as well.
    const std::vector<Case> cases{
        {"share/quorvanta/secret", "/etc/shadow", true},
        {"bin/varnholt-install", base + "/home/user/varnholt-install", true},
        {"lib/libqv.so", "../../x", true},
        {"lib/a", "sub/../..", true},
        {"lib/libsecret.so", "", false},
    };
    for (const Case& each : cases) {
        // Each case runs as root; the second round as 'nobody' is only for the cases that ask for
        // it.
        for (const bool asNobody : {false, true}) {
            if (asNobody && !each.asNobody)
                continue;
            SCOPED_TRACE(each.entry + (asNobody ? " as nobody" : " as root"));
            // Gives each run its own folder: the number is the position in `cases`, so the third
            // case run as root uses run-2r. The loop variable must stay a reference into the
            // vector for this to work.
            const std::string run = base + "/run-" + std::to_string(&each - cases.data()) + (asNobody ? "n" : "r");
            const std::string bundle = run + "/Quorvanta";
            const std::string staging = run + "/staging";
            makeBundle(bundle);
            // The bundle has no lib folder of its own. The sub folder makes the first step of
            // "sub/../.." a real one.
            QDir().mkpath(QString::fromStdString(bundle + "/lib/sub"));
            QDir().mkpath(QString::fromStdString(staging));
            // Has to come before the entry is made. A hard link shares owner and mode with its
            // file, so changing the tree afterwards would give the root-only file to 'nobody' and
            // spoil the case.
            chownTree(run, kNobody);
            if (!asNobody) {
                ASSERT_EQ(::lchown(staging.c_str(), 0, 0), 0); // root installs only below root's folders
            }
            const std::string entry = bundle + "/" + each.entry;
            if (each.target.empty())
                ASSERT_EQ(::link(rootOnly.c_str(), entry.c_str()), 0);
            else
                ASSERT_EQ(::symlink(each.target.c_str(), entry.c_str()), 0);

            // Root installs for the user pkexec names, who is no owner of the
            // root-only file; a staging root is never taken under pkexec, so
            // root's run is the installer's own code with that user.
            std::string errors;
            if (asNobody) {
                EXPECT_EQ(runInstaller(bundle, {"--root", staging}, kNobody, &errors), 1);
            } else {
                const MoveInstallResult refused = MoveInstallBundle(bundle, stagedAt(staging), installingNobody());
                EXPECT_FALSE(refused.ok);
                errors = refused.error;
            }
            // The message carries the full path of the refused entry.
            EXPECT_NE(errors.find(entry), std::string::npos) << errors;
            EXPECT_TRUE(entriesOf(staging + "/opt").empty()); // no copy, no temporary one
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging + "/usr/local/share/applications/quorvanta.desktop")));
        }
    }
    // The installing user's own hard-linked file is theirs to install.
    const std::string bundle = base + "/own/Quorvanta";
    makeBundle(bundle);
    writeFile(base + "/own/data", "mine\n");
    QDir().mkpath(QString::fromStdString(bundle + "/lib"));
    // `data` lies below this folder and so becomes the property of 'nobody' before it is linked.
    // The library then has two links just as in the refused case, but its owner is the installing
    // user.
    chownTree(base + "/own", kNobody);
    ASSERT_EQ(::link((base + "/own/data").c_str(), (bundle + "/lib/libmine.so").c_str()), 0);
    EXPECT_TRUE(MoveInstallBundle(bundle, stagedAt(base + "/own-staging"), installingNobody()).ok);
    EXPECT_EQ(slurp(base + "/own-staging/opt/quorvanta/lib/libmine.so"), "mine\n");
}

// Exchanges the bundle for a link to another one in the middle of an installation, once for each
// of the two ways the installer can open a path.
TEST_F(MoveInstallerTest, ABundleSwappedForALinkAfterItWasOpenedIsNeverTheOneCopied)
{
    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "component walk" : "openat2");
        const std::string run = base + (walk ? "/walk" : "/openat2");
        const std::string bundle = run + "/Quorvanta";
        const std::string staging = run + "/staging";
        makeBundle(bundle);
        makeBundle(run + "/Decoy");
        // A different program text, so that a copy made from the wrong bundle can be told apart.
        writeFile(run + "/Decoy/bin/quorvanta", "#decoy\n", 0755);
        struct stat installer;
        ASSERT_EQ(::stat((bundle + "/bin/quorvanta-move-install").c_str(), &installer), 0);
        MoveInstallChecks checks;
        checks.installingUser = ::getuid();
        // The installer in the bundle must be the very file given by device and inode. A rename
        // changes neither, whereas another file put under the same path would not match.
        checks.checksInstaller = true;
        checks.installerDevice = installer.st_dev;
        checks.installerInode = installer.st_ino;
        MoveInstallPaths paths;
        paths.root = staging;

        MoveInstallTestHooks hooks;
        hooks.withoutOpenat2 = walk;
        // Runs once the bundle is open: the real one is renamed to Moved, and its old path becomes
        // a link to the decoy.
        hooks.afterBundleOpened = [&] {
            ASSERT_EQ(::rename(bundle.c_str(), (run + "/Moved").c_str()), 0);
            ASSERT_EQ(::symlink((run + "/Decoy").c_str(), bundle.c_str()), 0);
        };
        MoveInstallSetTestHooks(hooks);
        const MoveInstallResult result = MoveInstallBundle(bundle, paths, checks);
        // Takes out the exchange but keeps the chosen way of opening, so the refusals below are
        // tested on that way too and nothing is renamed again.
        hooks.afterBundleOpened = nullptr;
        MoveInstallSetTestHooks(hooks);
        // The descriptor opened first is what is checked and copied.
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(slurp(staging + "/opt/quorvanta/bin/quorvanta"), "#program\n");

        // Reached through a link, now or by a component of its path: refused.
        ASSERT_EQ(::symlink(run.c_str(), (run + "-link").c_str()), 0);
        // The first path is by now a link itself; the second names a real folder but passes
        // through a linked parent.
        for (const std::string& linked : {bundle, run + "-link/Moved"}) {
            const MoveInstallResult refused = MoveInstallBundle(linked, paths, checks);
            EXPECT_FALSE(refused.ok) << linked;
            EXPECT_NE(refused.error.find("without following a link"), std::string::npos) << refused.error;
            EXPECT_FALSE(MoveInstallIsBundle(linked));
        }
        // An installer that is not the one running: refused.
        MoveInstallChecks other = checks;
        // Same device, next inode number. The bundle at Moved still has the right installer, so
        // the changed number alone causes the refusal.
        other.installerInode += 1;
        const MoveInstallResult wrong = MoveInstallBundle(run + "/Moved", paths, other);
        EXPECT_FALSE(wrong.ok);
        EXPECT_NE(wrong.error.find("is not the program that runs"), std::string::npos) << wrong.error;
    }
    // The hooks are not tied to this test and would stay in force for later installations.
    MoveInstallSetTestHooks({});
}

// pkexec runs the installer as root for whoever asked: a root they name, or
// reach through a link of theirs, is refused before anything is looked at.
TEST_F(MoveInstallerTest, UnderPkexecAStagingRootIsRefusedAndNothingIsWritten)
{
    const std::string bundle = base + "/Quorvanta";
    const std::string staging = base + "/staging";
    makeBundle(bundle);
    // Even "/" is refused, so it is the option that is not accepted under pkexec and not a
    // particular folder.
    for (const std::string& root : {staging, std::string("/")}) {
        SCOPED_TRACE(root);
        std::string errors;
        // Uid 0 drops no rights, and "65534" names 'nobody' as the user who asked.
        EXPECT_EQ(runInstaller(bundle, {"--root", root}, 0, &errors, "65534"), 2);
        EXPECT_NE(errors.find("--root is not taken under pkexec"), std::string::npos) << errors;
    }
    EXPECT_TRUE(entriesOf(staging + "/opt").empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging + "/usr/local/share/applications/quorvanta.desktop")));
}

// The bundle is complete apart from one foreign folder, which has to stay exactly where it was.
TEST_F(MoveInstallerTest, AFolderThatIsNotABundleIsRefusedUntouched)
{
    const std::string bundle = base + "/Quorvanta";
    const std::string staging = base + "/staging";
    makeBundle(bundle);
    writeFile(bundle + "/Documents/letter.txt", "dear\n");
    EXPECT_EQ(runInstaller(bundle, {"--root", staging}, 0), 1);
    EXPECT_TRUE(entriesOf(staging + "/opt").empty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(bundle + "/Documents/letter.txt")));
}

TEST_F(MoveToApplicationsFolderTest, TheOfferBoxMovesByDefaultAndStaysOnEscape)
{
    // QApplication keeps a reference to the argument count and uses the vector as long as it
    // lives, so both are locals declared before it.
    int argc = 1;
    char name[] = "quorvanta";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const std::string bundle = base + "/Downloads/Quorvanta";
    makeBundle(bundle);
    const MoveApplicationOffer offer = MoveApplicationOfferFor(environmentFor(bundle));
    std::unique_ptr<QMessageBox> box = MoveApplicationOfferBox(offer.message, offer.informativeText);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Move to Applications Folder"));
    // Escape must pick the button that changes nothing, while Return picks the move.
    EXPECT_EQ(qobject_cast<QPushButton*>(box->escapeButton())->text(), QStringLiteral("Do Not Move"));
    EXPECT_EQ(box->checkBox()->text(), QStringLiteral("Do not show this message again"));
    EXPECT_FALSE(box->checkBox()->isChecked());
    box->show();
    // Lets the box be laid out and shown before its picture is taken.
    QApplication::processEvents();
    EXPECT_FALSE(test::saveScreenshot(box->grab().toImage(), QStringLiteral("move-to-applications-offer.png")).isEmpty());
}

// The password prompt stays up for as long as the user takes: pkexec runs off
// the main thread while the window keeps turning its loop under the waiting
// panel and the user's input is dropped.
TEST_F(MoveToApplicationsFolderTest, PkexecWaitsOffTheMainThreadWhileTheWindowShowsTheWait)
{
    int argc = 1;
    char name[] = "quorvanta";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    MainQueueQtBinding mainQueue;
    QWidget window;
    window.resize(480, 320);
    window.show();
    BusyWindowWait::install(&window);

    const std::string bundle = base + "/Downloads/Quorvanta";
    makeBundle(bundle);
    prompter->answer = {true, false};
    // Starts as true, and the flags after it as false, so a run that never happens fails the
    // checks. The two atomics pass between threads; the plain values are written and read on the
    // main thread only.
    std::atomic<bool> ranOnMainThread{true};
    std::atomic<bool> mainLoopTurned{false};
    bool panelShown = false;
    bool inputBlocked = false;
    QImage during;
    // Called on the thread that waits for pkexec. It queues a block for the main thread and holds
    // the run until that block is done, which can only happen if the main loop keeps turning
    // meanwhile.
    starter->duringRun = [&] {
        ranOnMainThread = dispatch::isMainThread();
        dispatch::Queue::main().async([&] {
            // Looked up by object name; it is null when no waiting panel is up.
            const QWidget* panel = window.findChild<QWidget*>(QStringLiteral("panel"));
            panelShown = panel && panel->isVisible();
            inputBlocked = UserInputBlocker::isBlocking();
            during = window.grab().toImage();
            // Set last, because the waiting thread goes on as soon as it sees it and the run then
            // ends.
            mainLoopTurned = true;
        });
        // Bounds the wait on a loaded machine; it normally ends at once.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!mainLoopTurned && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // The starter's status 0 counts as a finished copy, so the move succeeds without the installer
    // being run.
    EXPECT_EQ(MoveToApplicationsFolderIfNeeded(environmentFor(bundle)), MoveApplicationOutcome::Moved);
    // Leaves no waiter set once the window of this test is gone.
    dispatch::setMainThreadWaiter(nullptr);

    ASSERT_EQ(starter->runs.size(), 1u);
    EXPECT_EQ(starter->runs[0].front(), RecordingStarter::kPkexec);
    EXPECT_FALSE(ranOnMainThread);
    EXPECT_TRUE(mainLoopTurned);
    EXPECT_TRUE(panelShown);
    EXPECT_TRUE(inputBlocked);
    // After the move the window must be usable again: input gets through and the panel no longer
    // exists.
    EXPECT_FALSE(UserInputBlocker::isBlocking());
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("panel")), nullptr);
    EXPECT_FALSE(test::saveScreenshot(during, QStringLiteral("move-to-applications-waiting.png")).isEmpty());
}

TEST_F(MoveToApplicationsFolderTest, PkexecIsFoundOnThePath)
{
    // Kept to be put back at the end, since the variable applies to the whole process.
    const QByteArray path = qgetenv("PATH");
    // An empty file with execute permission will do, as the program is only looked for and not
    // started.
    writeFile(base + "/fakebin/pkexec", "", 0755);
    // The path holds this one folder, so a pkexec installed on the machine cannot be found
    // instead.
    qputenv("PATH", QByteArray::fromStdString(base + "/fakebin"));
    EXPECT_EQ(MoveApplicationEnvironment::system().pkexecPath, base + "/fakebin/pkexec");
    qputenv("PATH", QByteArray::fromStdString(base + "/nothing"));
    // Not found shows as an empty path, the same state in which a move fails with an alert that
    // names pkexec.
    EXPECT_TRUE(MoveApplicationEnvironment::system().pkexecPath.empty());
    qputenv("PATH", path);
}

} // namespace
