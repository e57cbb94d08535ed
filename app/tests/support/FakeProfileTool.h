#pragma once
// A stand-in for quorvanta-sysprofile in the feedback tests: a shell script
// that records its arguments (one per line) in "argv" beside itself, then runs
// the given lines.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qv::test {

QString writeFakeProfileTool(const QString& folder, const QByteArray& script);
// What the last run was given; {"(not run)"} before any run.
QStringList fakeProfileToolArguments(const QString& folder);

} // namespace qv::test
