/*
 * Puts an executable shell script in a folder and later reads back what it recorded there; the
 * folder is all the two functions share.
 */
#include "app/tests/support/FakeProfileTool.h"

#include <QDir>
#include <QFile>

namespace qv::test {

QString writeFakeProfileTool(const QString& folder, const QByteArray& script)
{
    const QString path = QDir(folder).filePath(QStringLiteral("fake-sysprofile"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv\"\n" + script);
    // Closed before anything runs it, since Linux refuses to execute a file still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList fakeProfileToolArguments(const QString& folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("argv")));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(not run)")};
    // Empty arguments leave blank lines, which are dropped here.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace qv::test
