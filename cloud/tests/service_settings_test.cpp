/*
 * Checks the cloud settings against an emptied store, then with values written over them, and
 * checks how placeholder texts are filled. The settings tests share the process-wide QSettings, so
 * each one creates a ScopedCloudTestSettings before its first read or write. The text test calls a
 * plain function and needs no such object.
 */
#include "cloud/CloudTexts.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "cloud/tests/support/CloudTestSupport.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QUrl>

namespace qv {
namespace {

TEST(CloudServiceSettingsTest, NoClientRegistrationIsBuiltIn)
{
    test::ScopedCloudTestSettings settings;
    // With the store emptied above, what comes back here is the built-in value, not one left on
    // the machine that runs the test.
    for (CloudService service : {CloudService::Dropbox, CloudService::GoogleDrive, CloudService::OneDrive,
                                 CloudService::Box}) {
        EXPECT_TRUE(CloudServiceSettings::clientID(service).isEmpty());
        EXPECT_TRUE(CloudServiceSettings::clientSecret(service).isEmpty());
        const CloudServiceEndpoints endpoints = CloudServiceSettings::endpoints(service);
        for (const QString& url : {endpoints.authorizationURL, endpoints.tokenURL, endpoints.apiURL,
                                   endpoints.contentURL})
            EXPECT_EQ(QUrl(url).scheme(), "https") << url.toStdString();
    }
}

TEST(CloudServiceSettingsTest, SettingsOverrideEachValueAtOnce)
{
    test::ScopedCloudTestSettings settings;
    QSettings().setValue(CloudServiceSettings::key(CloudService::Box, "clientID"), "my-client");
    QSettings().setValue(CloudServiceSettings::key(CloudService::Box, "apiURL"), "http://127.0.0.1:4567");
    EXPECT_EQ(CloudServiceSettings::key(CloudService::Box, "apiURL"), "CloudServiceSettings/Box/apiURL");
    EXPECT_EQ(CloudServiceSettings::clientID(CloudService::Box), "my-client");
    // Only apiURL was written, so the struct mixes sources: apiURL from the store, tokenURL still
    // equal to the default.
    const CloudServiceEndpoints box = CloudServiceSettings::endpoints(CloudService::Box);
    EXPECT_EQ(box.apiURL, "http://127.0.0.1:4567");
    EXPECT_EQ(box.tokenURL, CloudServiceSettings::defaultEndpoints(CloudService::Box).tokenURL);
    // Other services keep their defaults.
    EXPECT_TRUE(CloudServiceSettings::clientID(CloudService::Dropbox).isEmpty());
}

TEST(CloudTextsTest, PlaceholdersAreFilledInOrder)
{
    EXPECT_EQ(formatWithObjects("%@ account failed. %@", {"Box", "Why."}), "Box account failed. Why.");
    // A placeholder without an argument stays in the text as it is, and in the last case an
    // argument without a placeholder is dropped.
    EXPECT_EQ(formatWithObjects("%@ and %@", {"one"}), "one and %@");
    EXPECT_EQ(formatWithObjects("100% %@", {"%@"}), "100% %@"); // arguments are not read again
    EXPECT_EQ(formatWithObjects("none", {"x"}), "none");
}

} // namespace
} // namespace qv
