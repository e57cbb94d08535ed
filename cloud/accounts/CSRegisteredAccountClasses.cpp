/*
 * Keeps one map for the whole process from a cloud name to the factory of its account class. Names
 * must be registered before anything looks them up, since a lookup never adds one.
 */
#include "cloud/accounts/CSRegisteredAccountClasses.h"

#include "cloud/box/CSBoxAccount.h"
#include "cloud/dropbox/CSDropboxAccount.h"
#include "cloud/onedrive/CSOneDriveAccount.h"
#include "platform/core/Assert.h"

namespace qv {

namespace {

std::map<QString, CSAccountFactory>& registry()
{
    // Built on the first call, so no registration can come before the map exists.
    static std::map<QString, CSAccountFactory> classes;
    return classes;
}

} // namespace

const std::map<QString, CSAccountFactory>& CSRegisteredAccountClasses::accountClasses()
{
    return registry();
}

void CSRegisteredAccountClasses::registerAccountClass(const QString& name, CSAccountFactory factory)
{
    QV_ASSERT(!registry().contains(name), "Specified cloud account class '%s' is already registered",
              name.toUtf8().constData());
    registry()[name] = std::move(factory);
}

CSAccountFactory CSRegisteredAccountClasses::accountClassForName(const QString& name)
{
    // Uses find() rather than [], which would leave an empty factory under an unknown name.
    const auto it = registry().find(name);
    return it == registry().end() ? CSAccountFactory() : it->second;
}

void registerCloudAccountClasses()
{
    // The service accounts (Google Drive, Dropbox, Box, OneDrive) register
    // here as they join the cloud layer.
    CSBoxAccount::registerAccountClass();
    CSOneDriveAccount::registerAccountClass();
    CSDropboxAccount::registerAccountClass();
}

} // namespace qv
