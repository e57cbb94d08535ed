#pragma once
// Cloud name -> the factory of its account class. Filled at start-up by
// registerCloudAccountClasses() (each service account adds its line there), so
// an account can be made from the name stored in the settings.

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace qv {

class CSAccount;

using CSAccountFactory = std::function<std::shared_ptr<CSAccount>()>;

class CSRegisteredAccountClasses {
public:
    static const std::map<QString, CSAccountFactory>& accountClasses();
    // A taken name is a programming error; the new class then replaces the old.
    static void registerAccountClass(const QString& name, CSAccountFactory factory);
    // Null when none is registered under the name.
    static CSAccountFactory accountClassForName(const QString& name);
};

// Registers the account class of every cloud service: "Google Drive",
// "Dropbox", "Box", "OneDrive". Called by startCloudServices(); a class
// already registered is left as it is, so a second call changes nothing.
void registerCloudAccountClasses();

} // namespace qv
