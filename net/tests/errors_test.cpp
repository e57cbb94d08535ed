// The socket's error values, their English texts, and queue checks.
#include "net/GCDAsyncSocket.h"
#include "platform/core/TextTable.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

namespace qv {
namespace {

// For each of the five errors, compares the text file's entry, the built-in default and a
// translated text. The first two must match word for word, so a text changed in one place has to
// be changed in the other.
TEST(ErrorsTest, TimeOutAndClosureTextsComeFromTheTextsFile)
{
    struct Case {
        // A function, not a finished error: the text is chosen when the error is made, so each
        // case has to be made again under another provider.
        RequestError (*make)();
        int64_t code;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {&GCDAsyncSocket::connectTimeoutError, 3, "GCDAsyncSocketConnectTimeoutError", "Attempt to connect to host timed out"},
        {&GCDAsyncSocket::readTimeoutError, 4, "GCDAsyncSocketReadTimeoutError", "Read operation timed out"},
        {&GCDAsyncSocket::writeTimeoutError, 5, "GCDAsyncSocketWriteTimeoutError", "Write operation timed out"},
        {&GCDAsyncSocket::readMaxedOutError, 6, "GCDAsyncSocketReadMaxedOutError", "Read operation reached set maximum length"},
        {&GCDAsyncSocket::connectionClosedError, 7, "GCDAsyncSocketClosedError", "Socket closed by remote peer"},
    };
    auto english = test::englishTexts();
    for (const Case& c : cases) {
        // The table is asked directly and not installed as the provider. A missing key becomes an
        // empty string and fails the comparison.
        EXPECT_EQ(english->text("GCDAsyncSocket", c.key).value_or(""), c.text) << c.key;
        // Without a provider the default text stands in (not the key).
        const RequestError plain = c.make();
        EXPECT_EQ(plain.domain, "GCDAsyncSocketErrorDomain");
        EXPECT_EQ(plain.code, c.code);
        EXPECT_EQ(plain.message, c.text);
        // A translation replaces it.
        auto table = std::make_shared<TextTable>();
        table->setText("GCDAsyncSocket", c.key, "translated");
        // In force until the end of the pass, so the next case starts without a provider again.
        ScopedTextProvider scoped(table);
        EXPECT_EQ(c.make().message, "translated");
    }
}

TEST(ErrorsTest, SystemAndResolverErrors)
{
    const RequestError posix = GCDAsyncSocket::errorWithErrno(ECONNREFUSED, "Error in connect() function");
    EXPECT_EQ(posix.code, ECONNREFUSED);
    EXPECT_EQ(posix.failureReason, "Error in connect() function");
    // The code is the errno value itself and the reason is the caller's text, but the message
    // comes from the system and may vary, so it is only checked for being there.
    EXPECT_FALSE(posix.message.empty());
    EXPECT_EQ(GCDAsyncSocket::gaiError(EAI_NONAME).domain, "kCFStreamErrorDomainNetDB");
    EXPECT_EQ(GCDAsyncSocket::sslError(-9825).domain, "kCFStreamErrorDomainSSL");
}

TEST(ErrorsDeathTest, AConcurrentSocketQueueIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A concurrent queue ends the process instead of returning an error. The threadsafe style runs
    // the statement in a freshly started test process, because forking alone is unreliable once
    // other threads exist.
    EXPECT_DEATH(GCDAsyncSocket::create({}, {}, dispatch::Queue::global()),
                 "The given socketQueue parameter must not be a concurrent queue.");
}

} // namespace
} // namespace qv
