/*
 * Compares the HTML pages shown in the browser at the end of a cloud sign-in with their expected
 * text. One generator, set up with an app name and a support address, builds pages for success,
 * failure, an unidentified request and missing permissions. The tests watch above all how outside
 * values are encoded in each place they appear, and what drops out when there is no support
 * address.
 */
#include "cloud/oauth/CloudAuthHtmlGenerator.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

class CloudAuthPagesTest : public ::testing::Test {
protected:
    // Declared ahead of the generator, so the English texts are in place before it is built and
    // until after it is gone.
    test::ScopedEnglishTexts texts;
    CloudAuthHtmlGenerator generator{std::make_shared<FixedCloudAuthAppInfo>("Quorvanta", "help@example.org")};
    // The style sheet is taken from the generator class, so a change of style alone does not break
    // the page comparisons.
    const QString head = "<html><head><meta charset='utf-8'><style>" + CloudAuthHtmlGenerator::styleSheet() +
                         "</style><title>Quorvanta</title></head><body>";
};

TEST_F(CloudAuthPagesTest, SuccessPage)
{
    EXPECT_EQ(generator.generateSuccessMessageForCloudName("Dropbox"),
              head + "<div id='msg'><h1>You are signed in</h1>"
                     "<p>Quorvanta can now work with your Dropbox account.</p>"
                     "<p>You can close this page and return to Quorvanta.</p></div></body></html>\n");
}

// The same reason appears in two encodings. In the mail link it is percent-encoded, so "&" becomes
// %26 and cannot start a new mail field; in the visible paragraph it is HTML-escaped to &amp;. The
// %0A parts are the line breaks between message, code and address.
TEST_F(CloudAuthPagesTest, ErrorPageShowsTheReasonAsTextAndMailsIt)
{
    EXPECT_EQ(generator.generateErrorMessageForCloudName("Box", "Denied <b>now</b> & \"then\" 'o'", "access_denied",
                                                         "https://x.test/e?a=1"),
              head + "<div id='msg'><h1>Sign-in failed</h1><p>Quorvanta could not sign in to your Box account.</p>"
                     "<p>Please try again. If the problem persists, <a href='mailto:help@example.org?"
                     "body=Message%3A%20Denied%20%3Cb%3Enow%3C%2Fb%3E%20%26%20%22then%22%20%27o%27%0ACode%3A%20"
                     "access_denied%0AURI%3A%20https%3A%2F%2Fx.test%2Fe%3Fa%3D1"
                     "&amp;subject=Quorvanta%20Box%20Error'>contact us</a>.</p>"
                     "<p class='err'>Reason: Denied &lt;b&gt;now&lt;/b&gt; &amp; &quot;then&quot; &apos;o&apos;</p>"
                     "</div></body></html>\n");
}

// Missing values are spelled out as "(null)" in the mail, so its three lines keep their form,
// while the visible reason is just left blank.
TEST_F(CloudAuthPagesTest, ErrorPageWithoutValuesSaysNullInTheMail)
{
    const QString page = generator.generateErrorMessageForCloudName("OneDrive", {}, {}, {});
    EXPECT_TRUE(page.contains("body=Message%3A%20%28null%29%0ACode%3A%20%28null%29%0AURI%3A%20%28null%29&amp;"));
    EXPECT_TRUE(page.endsWith("<p class='err'>Reason: </p></div></body></html>\n"));
}

// There is no reason to report here, so the mail link carries a subject only, and the subject
// follows the "?" directly.
TEST_F(CloudAuthPagesTest, UnidentifiedRequestPage)
{
    EXPECT_EQ(generator.generateUnidentifiedRequestErrorMessageForCloudName("Google Drive"),
              head + "<div id='msg'><h1>Sign-in failed</h1>"
                     "<p>Quorvanta could not sign in to your Google Drive account.</p>"
                     "<p>This sign-in has expired or was not started here. Please start signing in again.</p>"
                     "<p>Please try again. If the problem persists, <a href='mailto:help@example.org?"
                     "subject=Quorvanta%20Google%20Drive%20Error'>contact us</a>.</p></div></body></html>\n");
}

// One step back in the browser's history leads to the page before this one, where the user can
// change the choice; no support link is offered.
TEST_F(CloudAuthPagesTest, ScopePageLinksBackOneStep)
{
    EXPECT_EQ(generator.generateScopeErrorForCloudName("Dropbox"),
              head + "<div id='msg'><h1>Permission needed</h1>"
                     "<p>Quorvanta needs every permission it asked for to work with your Dropbox account. "
                     "Please go back and allow them all.</p><br/>"
                     "<p><a href='javascript:history.back()'>Go back</a></p></div></body></html>\n");
}

TEST_F(CloudAuthPagesTest, WithoutASupportAddressTheErrorPagesHaveNoMailLink)
{
    // A null address removes just the contact sentence; the advice to try again and the reason
    // stay.
    const CloudAuthHtmlGenerator bare{std::make_shared<FixedCloudAuthAppInfo>("Quorvanta", QString())};
    const QString error = bare.generateErrorMessageForCloudName("Box", "denied", "access_denied", {});
    EXPECT_EQ(error, head + "<div id='msg'><h1>Sign-in failed</h1><p>Quorvanta could not sign in to your Box account.</p>"
                            "<p>Please try again.</p><p class='err'>Reason: denied</p></div></body></html>\n");
    const QString stale = bare.generateUnidentifiedRequestErrorMessageForCloudName("Box");
    EXPECT_TRUE(stale.endsWith("<p>This sign-in has expired or was not started here. Please start signing in again.</p>"
                               "<p>Please try again.</p></div></body></html>\n"))
        << stale.toStdString();
    for (const QString& page : {error, stale})
        EXPECT_FALSE(page.contains("mailto:")) << page.toStdString();
}

TEST_F(CloudAuthPagesTest, ASupportAddressIsQuotedInItsLink)
{
    // The link's attribute stands in single quotes, so an unescaped apostrophe in the address
    // would end it early and cut off the rest, subject included.
    const CloudAuthHtmlGenerator quoted{std::make_shared<FixedCloudAuthAppInfo>("Quorvanta", "o'neil@example.org")};
    EXPECT_TRUE(quoted.generateUnidentifiedRequestErrorMessageForCloudName("Box")
                    .contains("<a href='mailto:o&apos;neil@example.org?subject=Quorvanta%20Box%20Error'>"));
}

} // namespace
} // namespace qv
