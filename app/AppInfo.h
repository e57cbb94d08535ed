#pragma once
// What many parts ask about the application: names, versions, web addresses,
// its folders, the remembered e-mail address; whether it runs sandboxed
// (Flatpak or Snap). Settings live in QSettings under the organisation and
// application name "Quorvanta" ($XDG_CONFIG_HOME/Quorvanta/Quorvanta.conf).

#include <map>
#include <utility>
#include <vector>
#include <string>

class QSettings;

namespace qv {

class AppInfo {
public:
    static std::string productName() { return "Quorvanta"; }
    // The desktop-entry and D-Bus style identifier.
    static std::string bundleIdentifier() { return "org.quorvanta.Quorvanta"; }
    static std::string versionPublic() { return "4.34.2"; }
    static std::string versionInternal() { return "4.34.2"; }
    static std::string edition() { return {}; }
    static std::string editionInternal() { return "StandAlone"; }
    static std::string editionLocalized() { return {}; }
    // The web addresses; none is set by default (empty), and then the home,
    // terms, privacy and help pages are the local ones (window/HelpBook.h),
    // nothing is sent for feedback unless its setting names an address, and
    // the social item is hidden.
    static std::string homeURL();
    static std::string updateURL() { return homeURL(); }
    static std::string displayHomeURL();
    static std::string xURL();
    // The web home page, else the local one.
    static std::string homePageURL();
    // The setting "Support_Mail"; empty by default, and then the cloud
    // sign-in pages carry no mail link.
    static constexpr const char* kSupportMailSetting = "Support_Mail";
    static std::string supportMail();
    static std::string termsOfUseURLWithSource(const std::string& source);
    static std::string privacyPolicyURLWithSource(const std::string& source);
    static std::string decorateDocumentationURL(const std::string& url, const std::string& source);
    static std::string helpURLForTopic(const std::string& topic, const std::string& subtopic,
                                       const std::string& source);

    // $XDG_DATA_HOME/Quorvanta (global: /var/lib/Quorvanta), created on request.
    static std::string provideApplicationSupportPath(bool global, bool shouldCreate);
    // $XDG_CACHE_HOME/Quorvanta (not created).
    static std::string provideCachesPath();
    // The settings file QSettings writes.
    static std::string providePreferencesFilePath();
    // The folder that holds the executable.
    static std::string appFolderPath();

    static std::string userEmail();
    static void setUserEmail(const std::string& email);

    // Names the settings store; called once before any QSettings is made.
    static void configureSettings();

    // Query items appended with "?" and "&"; items with an empty value are
    // left out, values percent-escaped.
    static std::string urlWithQuery(const std::string& url,
                                    const std::vector<std::pair<std::string, std::string>>& items);
};

class ApplicationSandboxInfo {
public:
    // Inside a Flatpak ($FLATPAK_ID or /.flatpak-info) or a Snap ($SNAP).
    static bool isSandboxed();
    static bool hasAddressBookDataEntitlement() { return false; }
};

} // namespace qv
