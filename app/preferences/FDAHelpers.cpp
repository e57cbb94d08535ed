/*
 * Holds one replaceable provider and the result of a single probe made at launch, and combines
 * that result with a fresh probe into the status bits. FDAInitialize must come before
 * FDAGetStatus, which asserts it.
 */
#include "app/preferences/FDAHelpers.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/core/Assert.h"

namespace qv {

namespace {

class LinuxFullDiskAccessProvider final : public FullDiskAccessProvider {
public:
    bool isApplicable() const override { return false; }
};

std::shared_ptr<FullDiskAccessProvider>& provider()
{
    static std::shared_ptr<FullDiskAccessProvider> shared = std::make_shared<LinuxFullDiskAccessProvider>();
    return shared;
}

bool initialized = false;
bool grantedAtLaunch = false;

} // namespace

int FullDiskAccessProvider::openFileErrno(const QString& path) const
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

void FDASetProvider(std::shared_ptr<FullDiskAccessProvider> value)
{
    // A null value brings back the Linux provider, so FDAProvider() can always dereference.
    provider() = value ? std::move(value) : std::make_shared<LinuxFullDiskAccessProvider>();
}

FullDiskAccessProvider& FDAProvider()
{
    return *provider();
}

void FDAInitialize()
{
    // Later calls must not overwrite the launch result, or a grant made since then would look
    // effective without a relaunch.
    if (initialized)
        return;
    grantedAtLaunch = FDAProbeAccess();
    initialized = true;
}

void FDAResetForTesting()
{
    initialized = false;
    grantedAtLaunch = false;
}

unsigned FDAGetStatus()
{
    QV_ASSERT(initialized, "_initialized");
    return (grantedAtLaunch ? 1u : 0u) | (FDAProbeAccess() ? 2u : 0u);
}

// EPERM on the database means no access. EACCES leaves it open, so the preferences file decides,
// and there only EPERM denies. Other errors, such as ENOENT for an absent file, count as access.
bool FDAProbeAccess()
{
    const FullDiskAccessProvider& fda = FDAProvider();
    if (!fda.isApplicable())
        return true;
    const int database = fda.openFileErrno(fda.protectedDatabasePath());
    if (database == EPERM)
        return false;
    if (database == EACCES)
        return fda.openFileErrno(fda.protectedPreferencesPath()) != EPERM;
    return true;
}

int FDAOpenFileErrno(const QString& path)
{
    return FDAProvider().openFileErrno(path);
}

void FDAOpenSystemPreferences()
{
    FDAProvider().openSettings();
}

} // namespace qv
