#pragma once
// Full Disk Access: whether the system hides user data from us until the user
// grants access. Status bits: 1 granted when the application started, 2
// granted now. Linux has no such gate: its provider is not applicable and
// the status is always 3 (granted and effective); the assistant page exists
// for a provider that is.

#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

class FullDiskAccessProvider {
public:
    virtual ~FullDiskAccessProvider() = default;
    // Whether access can be missing at all.
    virtual bool isApplicable() const = 0;
    // 0 when the path opens for reading, else errno.
    virtual int openFileErrno(const QString& path) const;
    // The system's access list, opened for the user.
    virtual void openSettings() const {}
    // What the user drags into that list: the application, the helper.
    virtual QStringList grantedPaths() const { return {}; }
    // The protected files whose readability shows access.
    virtual QString protectedDatabasePath() const { return {}; }
    virtual QString protectedPreferencesPath() const { return {}; }
};

// The machine's provider (Linux: not applicable), or a test's.
void FDASetProvider(std::shared_ptr<FullDiskAccessProvider> provider);
FullDiskAccessProvider& FDAProvider();

void FDAInitialize();
// Asks anew at every call.
unsigned FDAGetStatus();
bool FDAProbeAccess();
int FDAOpenFileErrno(const QString& path);
void FDAOpenSystemPreferences();
// For tests: forget the start-up probe.
void FDAResetForTesting();

} // namespace qv
