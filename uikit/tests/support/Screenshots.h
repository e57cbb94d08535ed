#pragma once
// Where the toolkit's tests leave pictures to look at: build/screenshots/.

#include <QImage>
#include <QString>

namespace qv::test {

QString screenshotPath(const QString& fileName);
// Saves and answers the path; a failure to save fails the calling test.
QString saveScreenshot(const QImage& image, const QString& fileName);

} // namespace qv::test
