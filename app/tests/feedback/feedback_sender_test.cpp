// The transport of the feedback kit: the exact form on the wire, what counts
// as sent, where reports may go; the profile tool's arguments, failures and
// time limit; the anonymiser; the real tool's output.

#include "platform/core/tests/support/EnglishTexts.h"
#include "app/AppInfo.h"
#include "app/feedback/DFAnonymizeString.h"
#include "app/feedback/DFFeedbackSender.h"
#include "app/feedback/DFSystemProfileFetcher.h"
#include "app/tests/support/FakeProfileTool.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "platform/layers/tests/support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace qv {
namespace {

using test::FakeHttpReply;
using test::FakeHttpServer;
using test::runUntil;

// What the tests wait for comes from a real child process or a loopback
// server: a generous bound, so a heavily loaded machine still gets there.
constexpr int kWaitMs = 60000;

// Serves as delegate of both classes. It counts calls rather than setting flags, so a second
// notification for the same job would show.
struct Recorder final : DFFeedbackSenderDelegate, DFSystemProfileFetcherDelegate {
    // An empty error means the report was sent. Only the latest error is kept, so a test has to
    // check it before it starts the next send.
    void feedbackSenderDidFinish(DFFeedbackSender*, const QString& error) override
    {
        ++sends;
        lastError = error;
    }
    // The fetcher passes no error; the tests tell success from failure by whether its profile is
    // null.
    void systemProfileFetcherDidFinish(DFSystemProfileFetcher*) override { ++fetches; }
    int sends = 0;
    int fetches = 0;
    QString lastError;
};

// The settings member is constructed before the constructor body runs, and so before the
// application is asked for.
struct Fixture {
    Fixture() { test::ensureApplication(); }
    test::ScopedCloudTestSettings settings;
};

// Builds the multipart body byte by byte. The order of the fields matters, since the test compares
// the whole body and not its parts.
QByteArray expectedBody(const QString& uuid, const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // Each delimiter, the first one too, starts with a line break, so the body begins with an
        // empty line. The two dashes belong to the delimiter and are not part of the boundary
        // named in the Content-Type header.
        body += "\r\n--x-mime-boundary://" + uuid.toUtf8() + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n";
        // The blank line ends the part's headers. The value gets no line break of its own; the one
        // that follows it belongs to the next delimiter.
        body += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + value.toUtf8();
    }
    // Two more dashes after the boundary mark the end of the form.
    body += "\r\n--x-mime-boundary://" + uuid.toUtf8() + "--\r\n";
    return body;
}

TEST(FeedbackSender, PostsTheExactFormAndCountsOnly2xxAsSent)
{
    test::ScopedEnglishTexts texts;
    Fixture fixture;
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The replies are used in order: the first post gets 200, the second 500.
    server.route("POST", "/feedback", QList<FakeHttpReply>{FakeHttpReply::text(200, "ok"),
                                                           FakeHttpReply::text(500, "no")});
    Recorder recorder;
    DFFeedbackSender sender;
    sender.setDelegate(&recorder);
    // A fixed identifier makes the boundary, and with it the whole body, predictable.
    sender.setBoundaryUuidSource([] { return QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"); });
    // The dash in the text is not ASCII and takes three bytes in UTF-8, so a Content-Length
    // counted in characters would come out too small. The last two arguments, profile and email,
    // are empty and must appear as the suppressed markers.
    sender.sendFeedbackToUrl(server.url("/feedback"), QStringLiteral("It works — mostly"), QStringLiteral("Bug Report"),
                             QString(), QString());
    ASSERT_TRUE(runUntil([&] { return recorder.sends == 1; }, kWaitMs));
    EXPECT_EQ(recorder.lastError, QString());
    ASSERT_EQ(server.requests().size(), 1);
    const test::FakeHttpRequest& request = server.requests()[0];
    // The fields are expected in alphabetical order of their names, not in the order of the call's
    // arguments.
    const QByteArray body = expectedBody(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"),
                                         {{"appName", "Quorvanta"},
                                          {"bundleID", QString::fromStdString(AppInfo::bundleIdentifier())},
                                          {"email", "<email suppressed>"},
                                          {"feedback", QStringLiteral("It works — mostly")},
                                          {"feedbackType", "Bug Report"},
                                          {"systemProfile", "<system profile suppressed>"},
                                          {"version", QString::fromStdString(AppInfo::versionPublic())}});
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(body.size()));
    EXPECT_EQ(request.header("Content-Type"),
              "multipart/form-data; boundary=x-mime-boundary://1B4E28BA-2FA1-11D2-883F-0016D3CCA427");

    // A server error is a failure, not a sent report.
    DFFeedbackSender second;
    // This sender keeps its own boundary source, so the check below looks at a single part instead
    // of the whole body.
    second.setDelegate(&recorder);
    second.sendFeedbackToUrl(server.url("/feedback"), "x", "Crash", "profile", "me@example.org");
    ASSERT_TRUE(runUntil([&] { return recorder.sends == 2; }, kWaitMs));
    EXPECT_TRUE(recorder.lastError.contains("500"));
    // An address that is given goes out as it stands. The final line break in the pattern proves
    // that nothing follows it in the part.
    EXPECT_TRUE(server.requests()[1].body.contains("name=\"email\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nme@example.org\r\n"));
}

TEST(FeedbackSender, ACancelledSenderStaysSilent)
{
    Fixture fixture;
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/feedback", FakeHttpReply::text(200, "ok"));
    Recorder recorder;
    DFFeedbackSender sender;
    sender.setDelegate(&recorder);
    sender.sendFeedbackToUrl(server.url("/feedback"), "x", "Crash", {}, {});
    // The request is still expected at the server after this: cancelling silences the delegate but
    // does not promise to hold back the post.
    sender.cancel();
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }, kWaitMs));
    // The condition is never true, so this just runs the event loop for 200 ms, time enough for
    // the reply to reach a sender that was still listening.
    runUntil([] { return false; }, 200);
    EXPECT_EQ(recorder.sends, 0);
}

TEST(FeedbackSender, ReportsGoOnlyOverHttpsOrToLoopback)
{
    test::ScopedEnglishTexts texts;
    Fixture fixture;
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://feedback.example/post", true},
        {"http://127.0.0.1:9/post", true},
        {"http://localhost/post", true},
        {"http://feedback.example/post", false},
        {"ftp://feedback.example/post", false},
        {"", false},
        {"not a url", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DFFeedbackSender::refusalForURL(QString::fromLatin1(c.url)).isEmpty(), c.allowed) << c.url;

    Recorder recorder;
    DFFeedbackSender sender;
    sender.setDelegate(&recorder);
    // A refused address is reported through the delegate like any other failure, but from the
    // event loop. A caller can therefore finish its own set-up after the call before the answer
    // arrives.
    sender.sendFeedbackToUrl(QStringLiteral("http://feedback.example/post"), "x", "Crash", {}, {});
    EXPECT_EQ(recorder.sends, 0); // never from inside the call
    ASSERT_TRUE(runUntil([&] { return recorder.sends == 1; }, kWaitMs));
    EXPECT_TRUE(recorder.lastError.contains("HTTPS"));

    // The setting overrides the application's address.
    QSettings().setValue(DFFeedbackSender::kFeedbackURLSetting, "https://elsewhere.example/f");
    EXPECT_EQ(DFFeedbackSender::feedbackURL(), "https://elsewhere.example/f");
}

TEST(SystemProfileFetcher, PassesTheSelectedNamesInListOrder)
{
    Fixture fixture;
    QTemporaryDir dir;
    Recorder recorder;
    DFSystemProfileFetcher fetcher;
    fetcher.setDelegate(&recorder);
    fetcher.setToolPath(test::writeFakeProfileTool(dir.path(), "echo 'Hardware: fine'\n"));

    // Zero selects no type by name, which leaves just the detail level on the command line.
    fetcher.fetchDataTypes(0);
    ASSERT_TRUE(runUntil([&] { return recorder.fetches == 1; }, kWaitMs));
    EXPECT_EQ(test::fakeProfileToolArguments(dir.path()), (QStringList{"-detailLevel", "mini"}));
    // The output is kept as printed, including the line break that echo adds.
    EXPECT_EQ(fetcher.profile(), "Hardware: fine\n");
    EXPECT_TRUE(fetcher.isDoneFetching());

    // The same fetcher is used again, so a finished fetch must not block the next one, and the
    // first profile must not count as its result.
    fetcher.fetchDataTypes(DFSystemProfileFetcher::kApplicationDataTypes);
    ASSERT_TRUE(runUntil([&] { return recorder.fetches == 2; }, kWaitMs));
    // The names follow the fetcher's own list and are not sorted: SPDisplaysDataType comes after
    // SPFireWireDataType. Eight names and the two detail arguments make ten.
    EXPECT_EQ(test::fakeProfileToolArguments(dir.path()),
              (QStringList{"SPCardReaderDataType", "SPDiscBurningDataType", "SPFireWireDataType", "SPDisplaysDataType",
                           "SPHardwareDataType", "SPSerialATADataType", "SPSoftwareDataType", "SPThunderboltDataType",
                           "-detailLevel", "mini"}));
}

TEST(SystemProfileFetcher, AMissingFailingOrHungToolFinishesOnceWithoutProfile)
{
    Fixture fixture;
    QTemporaryDir dir;
    Recorder recorder;
    DFSystemProfileFetcher fetcher;
    fetcher.setDelegate(&recorder);

    {
        test::ScopedLogCapture log;
        fetcher.setToolPath(dir.filePath("missing"));
        fetcher.fetchDataTypes(DFSystemProfileFetcher::kApplicationDataTypes);
        // When the tool cannot be started the delegate is called from inside fetchDataTypes,
        // unlike the sender's refusal, so a caller must be ready for it before the call returns.
        EXPECT_EQ(recorder.fetches, 1);
        EXPECT_TRUE(fetcher.profile().isNull());
        EXPECT_TRUE(log.text().contains("Failed to fetch system profile:"));
    }
    // Gives a second notification for the same failure time to turn up.
    runUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.fetches, 1);

    // The script prints before it fails. A non-zero exit discards that output, so half a profile
    // is never passed on as a whole one.
    fetcher.setToolPath(test::writeFakeProfileTool(dir.path(), "echo partial; exit 3\n"));
    fetcher.fetchDataTypes(0);
    ASSERT_TRUE(runUntil([&] { return recorder.fetches == 2; }, kWaitMs));
    EXPECT_TRUE(fetcher.profile().isNull());

    // A hung tool is killed at the limit (shortened here, but long enough for a
    // loaded machine's shell to have written its pid) and leaves no child.
    fetcher.setToolPath(test::writeFakeProfileTool(dir.path(), "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 600\n"));
    fetcher.setTimeLimit(3.0);
    fetcher.fetchDataTypes(0);
    ASSERT_TRUE(runUntil([&] { return recorder.fetches == 3; }, kWaitMs));
    EXPECT_TRUE(fetcher.profile().isNull());
    QFile pidFile(dir.filePath("pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLong());
    // A file that does not parse gives 0, and kill with 0 addresses the test's own process group,
    // so the check below would say nothing about the tool.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only asks whether the process exists. A dead child that nobody
    // has waited for still exists, so a failing call shows that it was reaped as well.
    EXPECT_TRUE(runUntil([&] { return ::kill(pid, 0) != 0; }, kWaitMs));
}

TEST(SystemProfileFetcher, CancelKillsTheToolAndSaysNothing)
{
    Fixture fixture;
    QTemporaryDir dir;
    Recorder recorder;
    DFSystemProfileFetcher fetcher;
    fetcher.setDelegate(&recorder);
    fetcher.setToolPath(test::writeFakeProfileTool(dir.path(), "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 600\n"));
    fetcher.fetchDataTypes(0);
    // Waits for content and not just for the file, because the shell creates the file before it
    // writes the id.
    ASSERT_TRUE(runUntil([&] { return QFile(dir.filePath("pid")).size() > 0; }, kWaitMs));
    QFile pidFile(dir.filePath("pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLong());
    fetcher.cancel();
    // This wait runs the event loop until the process is gone, so a notification caused by its end
    // would have been counted by the next check.
    EXPECT_TRUE(runUntil([&] { return ::kill(pid, 0) != 0; }, kWaitMs));
    EXPECT_EQ(recorder.fetches, 0);
    EXPECT_FALSE(fetcher.isFetching());
}

TEST(Anonymiser, ReplacesWhatIdentifiesTheUserOrTheMachine)
{
    // The values are home folder, full name, login and host name, in that order.
    const DFUserIdentity who{"/home/ada", "Ada Lovelace", "ada", "engine-room"};
    // The rows also fix how the rules interact. /home/adam begins with /home/ada but is another
    // user's folder, so it must not become ~m. The full name has to win over the login, or "ADA
    // LOVELACE" would end as a marker followed by the surname.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/home/ada/projects/x.cpp:12", "~/projects/x.cpp:12"},
        {"/home/adam/file", "/home/<other user>/file"},
        {"Reported by ADA LOVELACE", "Reported by <user full name>"},
        {"user ada on engine-room", "user <user name> on <host name>"},
        {"ether 52:54:00:ab:CD:ef brd", "ether <MAC address> brd"},
        {"      Serial Number (system): C02XYZ123", "      Serial Number (system): <serial number>"},
        {"serial=ABC 123", "serial=<serial number>"},
        {"nothing to hide", "nothing to hide"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DFAnonymizeString(QString::fromUtf8(c.in), who), QString::fromUtf8(c.out)) << c.in;
    // Null stays null, so a profile that could not be fetched does not turn into an empty one.
    EXPECT_TRUE(DFAnonymizeString(QString(), who).isNull());

    // A login that is also a common word or folder name.
    const DFUserIdentity dev{"/home/dev", "", "dev", "box"};
    // The login is replaced as a whole word in any case, but not as a part of an ordinary path. A
    // hyphen continues a word, so dev-tools stays, while @ and a full stop end it. Below /media
    // the folder is named after the user, so there the login is replaced in spite of being in a
    // path.
    const Case words[] = {
        {"/dev/sda1", "/dev/sda1"},
        {"/home/bob/x", "/home/<other user>/x"},
        {"/var/home/bob/x", "/var/home/<other user>/x"},
        {"/run/media/bob/USB", "/run/media/<other user>/USB"},
        {"/media/dev/USB", "/media/<user name>/USB"},
        {"/media/DEV/USB", "/media/<user name>/USB"},
        {"/home/dev/x and /home/dev", "~/x and ~"},
        {"dev@example.org", "<user name>@example.org"},
        {"DEV logged in", "<user name> logged in"},
        {"developer", "developer"},
        {"mount /mnt/dev on dev-tools", "mount /mnt/dev on dev-tools"},
        {"path=/srv/dev/log, by dev.", "path=/srv/dev/log, by <user name>."},
    };
    for (const Case& c : words)
        EXPECT_EQ(DFAnonymizeString(QString::fromUtf8(c.in), dev), QString::fromUtf8(c.out)) << c.in;
    // A login inside a marker stays in the marker.
    EXPECT_EQ(DFAnonymizeString("host box by user", DFUserIdentity{"/home/user", "", "user", "box"}),
              "host <host name> by <user name>");
    // An identity with blanks replaces nothing with them.
    EXPECT_EQ(DFAnonymizeString("a b", DFUserIdentity{"", " ", "", ""}), "a b");
}

TEST(SystemProfileTool, PrintsTheEightSectionsAndNothingThatIdentifies)
{
    Fixture fixture;
    QProcess tool;
    // Takes the arguments from the fetcher, so the real tool is tried with the command line that
    // the application would use.
    tool.start(QStringLiteral(QV_SYSPROFILE_BIN), DFSystemProfileFetcher::argumentsForDataTypes(
                                                      DFSystemProfileFetcher::kApplicationDataTypes));
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0);
    const QString output = QString::fromUtf8(tool.readAllStandardOutput());
    // Checks that each title is present; their order is not tested.
    for (const char* title : {"Card Reader:", "Disc Burning:", "FireWire:", "Graphics/Displays:", "Hardware:", "SATA:",
                              "Software:", "Thunderbolt:"})
        EXPECT_TRUE(output.contains(QLatin1String(title))) << title;
    EXPECT_TRUE(output.contains("Kernel Version: Linux"));

    const DFUserIdentity who = DFUserIdentity::current();
    // Names of up to three characters are skipped, since something like "box" can turn up by
    // chance inside an ordinary word.
    if (who.hostName.size() > 3) {
        EXPECT_FALSE(output.contains(who.hostName, Qt::CaseInsensitive));
    }
    if (who.shortName.size() > 3) {
        EXPECT_FALSE(output.contains(who.shortName, Qt::CaseInsensitive));
    }
    QFile machineId("/etc/machine-id");
    // A system without this file skips the check.
    if (machineId.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(output.contains(QString::fromLatin1(machineId.readAll().trimmed())));
    }
    static const QRegularExpression mac(QStringLiteral("[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}"));
    EXPECT_FALSE(output.contains(mac));
    EXPECT_FALSE(output.contains("Serial", Qt::CaseInsensitive) && !output.contains("Serial ATA"));

    // A type the tool cannot describe says so.
    QProcess other;
    other.start(QStringLiteral(QV_SYSPROFILE_BIN), {"SPAudioDataType", "-detailLevel", "mini"});
    ASSERT_TRUE(other.waitForFinished(20000));
    // Compares the whole output, so the answer must be one titled section and no other text.
    EXPECT_EQ(QString::fromUtf8(other.readAllStandardOutput()), "Audio:\n\n    not available\n\n");
}

} // namespace
} // namespace qv
