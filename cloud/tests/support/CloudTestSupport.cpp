/*
 * Gives the cloud tests their surroundings: an application object, private settings, a way to wait
 * for asynchronous work, a fake sign-in and a log capture. The settings depend on the organisation
 * and application names, which are process-wide, so ScopedCloudTestSettings sets them before it
 * opens a QSettings. Code under test that posts to the main queue or the Qt event loop makes
 * progress when runUntil turns both.
 */
#include "cloud/tests/support/CloudTestSupport.h"

#include "platform/core/Log.h"

#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "platform/dispatch/MainLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>

namespace qv::test {

QCoreApplication& cloudTestApplication()
{
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static and not locals of the first call.
    static int argc = 1;
    static char name[] = "cloud-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                 : new QCoreApplication(argc, argv);
    return *app;
}

ScopedCloudTestSettings::ScopedCloudTestSettings(const QString& folder, const QString& applicationName, bool keep)
    : keep_(keep)
{
    // The application comes first, then the names and the path, then the first QSettings: a
    // default-constructed QSettings takes its location from the names and path in force when it is
    // made. Without a given name, process 4242 uses "cloud-4242", which keeps test programs
    // running in parallel apart.
    cloudTestApplication();
    folder_ = folder.isEmpty() ? dir_.path() : folder;
    QCoreApplication::setOrganizationName(QStringLiteral("quorvanta-test-cloud"));
    QCoreApplication::setApplicationName(applicationName.isEmpty()
                                             ? QStringLiteral("cloud-%1").arg(QCoreApplication::applicationPid())
                                             : applicationName);
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_);
    if (!keep_)
        QSettings().clear();
}

ScopedCloudTestSettings::~ScopedCloudTestSettings()
{
    // The body runs before the member dir_ is destroyed, so the temporary folder still exists
    // while the settings are cleared.
    if (!keep_)
        QSettings().clear();
}

QList<QVariantMap> storedAccountEntries()
{
    QSettings raw;
    QList<QVariantMap> result;
    // A missing array counts as 0 entries and gives an empty list. Inside the array, allKeys
    // returns names relative to the current entry.
    const int count = raw.beginReadArray(QStringLiteral("CSAccounts"));
    for (int i = 0; i < count; ++i) {
        raw.setArrayIndex(i);
        QVariantMap entry;
        for (const QString& key : raw.allKeys())
            entry.insert(key, raw.value(key));
        result.append(entry);
    }
    raw.endArray();
    return result;
}

bool runUntil(const std::function<bool()>& condition, int timeoutMs)
{
    cloudTestApplication();
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // time-out of 0, and one that came true in the last turn still counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        dispatch::MainLoop::drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool FakeAuthRequest::start(RequestError* error)
{
    // A failed start leaves started false and calls no delegate; the caller learns of it from the
    // result and, if it passed a pointer, from the error.
    if (failToStart) {
        if (error)
            *error = RequestError{"FakeAuthRequestError", 7, "cannot start"};
        return false;
    }
    started = true;
    return true;
}

std::shared_ptr<CSCredentials> TestCloudAccount::factoryCredentialsFromKeychainPassword(const QString& password) const
{
    auto credentials = CSAccessTokenCredentials::factoryFromKeychainPassword(password);
    // A password that yields an empty access token counts as no credentials at all.
    return credentials->accessToken().isEmpty() ? nullptr : credentials;
}

std::shared_ptr<CSAuthRequestProtocol> TestCloudAccount::factoryAuthRequest()
{
    lastAuthRequest = std::make_shared<FakeAuthRequest>();
    // The flag is copied when the request is made, so a test sets authRequestsFailToStart before
    // the account asks for one.
    lastAuthRequest->failToStart = authRequestsFailToStart;
    return lastAuthRequest;
}

void registerTestCloudAccount()
{
    // The lookup makes repeated calls harmless, so each test can call this without knowing which
    // ran first.
    if (!CSRegisteredAccountClasses::accountClassForName(QString::fromLatin1(kTestCloudName)))
        CSRegisteredAccountClasses::registerAccountClass(QString::fromLatin1(kTestCloudName),
                                                         [] { return std::make_shared<TestCloudAccount>(); });
}

ScopedLogCapture::ScopedLogCapture()
{
    // The sink holds a bare pointer to this object, so the destructor has to replace it before
    // mutex_ and text_ go away. The lock lets lines arrive from other threads while a test reads
    // the text.
    setLogSink([this](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex_);
        text_ += QString::fromStdString(line) + QLatin1Char('\n');
    });
}

ScopedLogCapture::~ScopedLogCapture() { setLogSink({}); }

QString ScopedLogCapture::text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

} // namespace qv::test
