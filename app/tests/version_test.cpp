/*
 * Checks version texts as they are parsed, compared, cut short and printed, then the system
 * version's name and gates, and addresses built with queries. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "app/AppInfo.h"
#include "app/SoftwareVersion.h"

using namespace qv;

namespace {

TEST(SoftwareVersion, ParsesPartsAndSuffixes)
{
    auto version = SoftwareVersion::makeVersionFromString("4.34.2");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->majorNumber(), 4u);
    EXPECT_EQ(version->minorNumber(), 34u);
    EXPECT_EQ(version->buildNumber(), 2u);
    // The part index counts from zero and is inclusive: 2 prints three parts.
    EXPECT_EQ(version->displayNameUpToPart(2), "4.34.2");

    auto beta = SoftwareVersion::makeVersionFromString("4.34b2");
    ASSERT_TRUE(beta);
    // A suffix stays with the number before it, and a part the text lacks is unset.
    EXPECT_EQ(beta->parts()[1].suffix, "b2");
    EXPECT_FALSE(beta->parts()[2].isSet);

    EXPECT_FALSE(SoftwareVersion::makeVersionFromString("x.1"));
    EXPECT_FALSE(SoftwareVersion::makeVersionFromString("-1.2"));
}

TEST(SoftwareVersion, ComparesPartByPart)
{
    // Dereferenced without a check, so pass only texts that parse.
    auto v = [](const char* text) { return *SoftwareVersion::makeVersionFromString(text); };
    const SoftwareVersion middle = v("4.34");
    const SoftwareVersion above = v("4.34.1");
    const SoftwareVersion below = v("4.33.9");
    // 4.34 has no third part, which ranks below the 1 of 4.34.1.
    EXPECT_EQ(middle.compare(&above), -1);
    EXPECT_EQ(middle.compare(&below), 1);
    const SoftwareVersion release = v("4.0");
    const SoftwareVersion beta = v("4.0b1");
    // A suffix ranks below the same number without one, so a beta precedes its release.
    EXPECT_EQ(release.compare(&beta), 1);
    EXPECT_EQ(release.compare(nullptr), 1);
    const SoftwareVersion same = v("4.34");
    EXPECT_EQ(middle.compare(&same), 0);
}

TEST(SoftwareVersion, RoundsDown)
{
    auto version = *SoftwareVersion::makeVersionFromString("1.2.3");
    version.roundDownToParts(1);
    // Up to three parts are asked for, so the lone "1" shows that 2 and 3 were dropped.
    EXPECT_EQ(version.displayNameUpToPart(2), "1");
}

TEST(OSXVersion, ReadsThePrettyNameAndAnswersTheGates)
{
    EXPECT_EQ(OSXVersion::prettyNameFromOsRelease("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(OSXVersion::prettyNameFromOsRelease("ID=x\n"), "");
    EXPECT_TRUE(OSXVersion::version().parts()[0].isSet);
    EXPECT_TRUE(OSXVersion::isAtLeast(10, 15));
    EXPECT_FALSE(OSXVersion::hasPrivacyProtectedFolders());
}

TEST(AppInfo, BuildsAddressesWithTheirQueries)
{
    // The empty b is left out, and the space becomes %20.
    EXPECT_EQ(AppInfo::urlWithQuery("https://h/p", {{"a", "1"}, {"b", ""}, {"c", "x y"}}), "https://h/p?a=1&c=x%20y");
    EXPECT_EQ(AppInfo::urlWithQuery("https://h/p", {{"a", ""}}), "https://h/p");
    // No web address is set by default.
    EXPECT_EQ(AppInfo::homeURL(), "");
    EXPECT_EQ(AppInfo::versionPublic(), "4.34.2");
}

} // namespace
