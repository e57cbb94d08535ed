#pragma once
// What the cloud tests share: the application object (the network access
// manager and the settings need one), settings in a folder of the test's own,
// the event loop turned until a condition holds, and a test account class
// ("Test Cloud") with a scripted sign-in request.

#include "cloud/accounts/CSAccount.h"
#include "cloud/accounts/CSAuthRequest.h"
#include "cloud/timing/NetworkReachability.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>

class QCoreApplication;

namespace qv::test {

// Made once per test program.
QCoreApplication& cloudTestApplication();

// Points the user settings at a fresh temporary folder (or at `folder`) and
// gives them a name of the test's own (one per process unless given), for the
// lifetime of the object. The settings start and end empty unless `keep`.
class ScopedCloudTestSettings {
public:
    explicit ScopedCloudTestSettings(const QString& folder = QString(), const QString& applicationName = QString(),
                                     bool keep = false);
    ~ScopedCloudTestSettings();
    QString folder() const { return folder_; }

private:
    QTemporaryDir dir_;
    QString folder_;
    bool keep_;
};

// The entries of "CSAccounts" in the settings, each with every key it holds.
QList<QVariantMap> storedAccountEntries();

// Runs the Qt event loop and the dispatch main queue until the condition
// holds; false after the time-out (a safety net, never a measurement).
bool runUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Every log line while the object lives (tests check that no secret is logged).
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
    QString text() const;

private:
    mutable std::mutex mutex_;
    QString text_;
};

// A reachability provider that never reports a change (reachable).
struct SilentReachabilityProvider final : NetworkReachabilityProvider {
    bool start(std::function<void(bool)>) override { return true; }
    void stop() override {}
    bool currentStatus() const override { return true; }
};

// A sign-in that the test finishes by hand.
class FakeAuthRequest final : public CSAuthRequestProtocol {
public:
    CSAuthRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSAuthRequestDelegate* delegate) override { delegate_ = delegate; }
    bool start(RequestError* error) override;
    void stop() override { stopped = true; }

    bool failToStart = false;
    bool started = false;
    bool stopped = false;

private:
    CSAuthRequestDelegate* delegate_ = nullptr;
};

inline constexpr const char* kTestCloudName = "Test Cloud";

class TestCloudAccount final : public CSAccount {
public:
    QString cloudName() const override { return QString::fromLatin1(kTestCloudName); }
    uint64_t bytesMathBase() const override { return 1000; }
    bool identifiesItemsByID() const override { return true; }
    std::shared_ptr<CSCredentials> factoryCredentialsFromKeychainPassword(const QString& password) const override;
    QString factoryKeychainItemName() const override { return standardKeychainItemName(); }
    std::shared_ptr<CSAuthRequestProtocol> factoryAuthRequest() override;

    // The last request factoryAuthRequest made.
    std::shared_ptr<FakeAuthRequest> lastAuthRequest;
    bool authRequestsFailToStart = false;
};

// Registers TestCloudAccount under kTestCloudName (once per program).
void registerTestCloudAccount();

} // namespace qv::test
