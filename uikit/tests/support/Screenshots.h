#pragma once
// Where the toolkit's tests leave pictures to look at: build/screenshots/.

#include <QImage>
#include <QString>

#include <string>

namespace qv::test {

QString screenshotPath(const QString& fileName);
// Saves and answers the path; a failure to save fails the calling test.
QString saveScreenshot(const QImage& image, const QString& fileName);
// Writes the X screen as a monitor shows it to `file` with the qv-screenshot
// program (Xvfb's frame buffer under scripts/with-xvfb.sh): empty when it
// did, else what went wrong.
std::string captureXScreen(const QString& program, const QString& file);

} // namespace qv::test
