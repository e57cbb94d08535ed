#pragma once
// What the Dropbox tests share: settings of their own pointed at a fake
// Dropbox, the English texts, and the checks every test ends with (the fake
// found nothing wrong with the requests, no secret reached the log).

#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeDropboxServer.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

namespace qv::test {

class DropboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dropbox.listen());
        dropbox.installSettings();
    }

    void TearDown() override
    {
        EXPECT_TRUE(dropbox.problems().isEmpty()) << dropbox.problems().join("\n").toStdString();
        const QString logged = log.text();
        for (const QString& secret : {dropbox.accessToken, dropbox.refreshToken, dropbox.refreshedAccessToken,
                                      QString("SECRET-CLIENT-DBX"), QString("SECRET-CODE-DBX")})
            EXPECT_FALSE(logged.contains(secret)) << secret.toStdString() << "\n" << logged.toStdString();
    }

    ScopedCloudTestSettings settings;
    ScopedEnglishTexts texts;
    FakeDropboxServer dropbox;
    ScopedLogCapture log;
};

} // namespace qv::test
