// Reveal and item properties against a stand-in file manager on a private
// session bus of the test's own: the items go out as file URIs; without a
// file manager, or when it refuses, the parent folder is opened instead.

#include <gtest/gtest.h>

#include "platform/desktop/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace qv::desktop {
namespace {

// The class info and the slot names form the interface seen on the bus, so renaming a slot changes
// the method offered. QDBusContext gives a slot access to the call it is serving, which record
// needs to send an error.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    bool refuse = false;
    QStringList lastUris;
    QString lastMethod;

public slots:
    // The second string is part of the method's signature; it stays declared though unused, or
    // calls that pass it would find no matching slot.
    void ShowItems(const QStringList& uris, const QString&) { record("ShowItems", uris); }
    void ShowItemProperties(const QStringList& uris, const QString&) { record("ShowItemProperties", uris); }

signals:
    void called();

private:
    void record(const QString& method, const QStringList& uris)
    {
        lastMethod = method;
        lastUris = uris;
        // An explicit error reply takes the place of the empty success reply that Qt sends when a
        // slot returns.
        if (refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("refused"));
        // Emitted last, so a test woken by the signal finds the method and URIs already stored.
        emit called();
    }
};

class FileManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv, so they are static and outlive this
        // function.
        static int argc = 1;
        static char name[] = "file_manager_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // A machine without dbus-daemon skips these tests instead of failing them.
        if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000))
            GTEST_SKIP() << "no dbus-daemon to run a private session bus";
        // The daemon prints its address as one line; the line break must go before the address is
        // used.
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
        ASSERT_TRUE(client_->isConnected());
    }

    void TearDown() override
    {
        // Qt keeps connections by name for the whole process. Unless the names are released, the
        // next test's connectToBus would return the old connection to a daemon that has been
        // killed. Releasing "service" does no harm in a test that registered no fake.
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }

    void registerFake(FakeFileManager& fake)
    {
        QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("service"));
        // The object is exported before the service name is claimed, so nobody can find the name
        // without the object behind it. The connection outlives this local handle until TearDown
        // releases it by name.
        ASSERT_TRUE(service.registerObject(QString::fromLatin1(FileManager::kPath), &fake,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QString::fromLatin1(FileManager::kService)));
    }

    std::unique_ptr<FileManager> makeManager()
    {
        // The opener only records the folder and reports success, so no real program starts.
        return std::make_unique<FileManager>(*client_, [this](const std::string& folder) {
            opened_.push_back(folder);
            return true;
        });
    }

    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> client_;
    std::vector<std::string> opened_;
};

TEST_F(FileManagerTest, RevealAndPropertiesGoToTheFileManagerAsFileUris)
{
    FakeFileManager fake;
    registerFake(fake);
    auto manager = makeManager();
    // Watching starts before the first call, so no signal can be missed.
    QSignalSpy spy(&fake, &FakeFileManager::called);

    struct Case {
        bool properties;
        std::string path;
        const char* method;
        const char* uri;
    };
    // The space must become %20 and the # must become %23; left bare, the # would start a URI
    // fragment and cut the file name short.
    const Case cases[] = {
        {false, "/data/Photos 2024/a#b.jpg", "ShowItems", "file:///data/Photos%202024/a%23b.jpg"},
        {true, "/data/Report", "ShowItemProperties", "file:///data/Report"},
    };
    for (const Case& c : cases) {
        const auto outcome = c.properties ? manager->showItemProperties({c.path}) : manager->revealItems({c.path});
        EXPECT_EQ(outcome, FileManager::Outcome::SentToFileManager);
        ASSERT_TRUE(spy.wait(10000));
        EXPECT_EQ(fake.lastMethod.toStdString(), c.method);
        EXPECT_EQ(fake.lastUris, QStringList{QString::fromLatin1(c.uri)});
    }
    // Accepted calls must not open the parent folder as well.
    EXPECT_TRUE(opened_.empty());
}

TEST_F(FileManagerTest, WithoutAFileManagerTheParentFolderOpens)
{
    auto manager = makeManager();
    // No fake is registered here, so the service name has no owner on the private bus and the
    // fallback runs within the call itself.
    EXPECT_EQ(manager->revealItems({"/data/Photos/a.jpg"}), FileManager::Outcome::OpenedParentFolder);
    EXPECT_EQ(manager->showItemProperties({"/data"}), FileManager::Outcome::OpenedParentFolder);
    EXPECT_EQ(opened_, (std::vector<std::string>{"/data/Photos", "/"}));
    // With no items there is no parent folder to fall back to.
    EXPECT_EQ(manager->revealItems({}), FileManager::Outcome::Failed);
}

TEST_F(FileManagerTest, ARefusalOpensTheParentFolder)
{
    FakeFileManager fake;
    fake.refuse = true;
    registerFake(fake);
    auto manager = makeManager();
    // The call reports that it was sent even though the fake will refuse, because the answer is
    // not awaited.
    EXPECT_EQ(manager->revealItems({"/data/Photos/a.jpg"}), FileManager::Outcome::SentToFileManager);
    // The refusal comes back on a later turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !opened_.empty(); }, 10000));
    // Comparing the whole list also shows that the folder was opened just once.
    EXPECT_EQ(opened_, (std::vector<std::string>{"/data/Photos"}));
}

TEST(FileManagerPaths, ParentFolder)
{
    // A trailing slash adds no component: "/a/b/" still names b, whose parent is "/a".
    EXPECT_EQ(FileManager::parentFolder("/a/b/"), "/a");
    EXPECT_EQ(FileManager::parentFolder("/a"), "/");
    EXPECT_EQ(FileManager::parentFolder("/"), "/");
}

} // namespace
} // namespace qv::desktop

#include "file_manager_test.moc"
