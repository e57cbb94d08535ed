/*
 * Checks how a sign-in address reaches the user's browser: a desktop handler passed to the opener
 * is asked first, and the xdg-open program found through PATH is the fallback. The tests control
 * both ends, with a lambda or a refusing function as the handler and a changed PATH for the
 * program. No real browser is started.
 */
#include "cloud/oauth/BrowserOpener.h"
#include "cloud/tests/support/CloudTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace qv {
namespace {

// PATH pointed at one folder for the length of a test.
class ScopedPath {
public:
    // The old value is saved in the initialiser, before the body overwrites the variable.
    explicit ScopedPath(const QString& folder) : old_(qgetenv("PATH")) { qputenv("PATH", folder.toLocal8Bit()); }
    ~ScopedPath() { qputenv("PATH", old_); }

private:
    QByteArray old_;
};

bool noDesktopHandler(const QUrl&) { return false; }

TEST(BrowserOpenerTest, FailsWithoutDesktopHandlerAndXdgOpen)
{
    test::cloudTestApplication();
    QTemporaryDir empty;
    ScopedPath path(empty.path());
    DesktopBrowserOpener opener(noDesktopHandler);
    EXPECT_FALSE(opener.openUrl(QUrl("https://auth.example.test/authorize?state=1")));
}

TEST(BrowserOpenerTest, DesktopHandlerComesFirst)
{
    QList<QUrl> opened;
    DesktopBrowserOpener opener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    EXPECT_TRUE(opener.openUrl(QUrl("https://auth.example.test/")));
    EXPECT_EQ(opened.size(), 1);
}

TEST(BrowserOpenerTest, XdgOpenGetsTheAddressAsOneArgument)
{
    test::cloudTestApplication();
    QTemporaryDir bin;
    const QString record = bin.filePath("arguments");
    const QString stub = bin.filePath("xdg-open");
    {
        QFile file(stub);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One line per argument, then a marker, so the test sees how many came.
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() +
                   ".tmp'\nmv '" + record.toUtf8() + ".tmp' '" + record.toUtf8() + "'\n");
    }
    QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The stub's folder comes first to win over an installed xdg-open; the old PATH stays behind
    // it because the script needs mv.
    ScopedPath path(bin.path() + ":" + QString::fromLocal8Bit(oldPath));

    // Holds characters a shell would act on. Had one run the address, touch would have left the
    // file looked for at the end.
    const QUrl url = QUrl::fromEncoded("https://auth.example.test/a%20b?q=it's&x=$(touch%20pwned);&y=`id`");
    ASSERT_TRUE(url.isValid());
    DesktopBrowserOpener opener(noDesktopHandler);
    ASSERT_TRUE(opener.openUrl(url));
    ASSERT_TRUE(test::runUntil([&] { return QFileInfo::exists(record); }));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), url.toEncoded() + "\n");
    EXPECT_TRUE(url.toEncoded().contains("it's&x=")); // the quote and "&" went through untouched
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("pwned")));
}

} // namespace
} // namespace qv
