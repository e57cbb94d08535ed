/*
 * Puts test pictures into one folder, made on demand, and runs an outside program to capture the
 * screen, telling failure by a test expectation or by returned text.
 */
#include "uikit/tests/support/Screenshots.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace qv::test {

QString screenshotPath(const QString& fileName)
{
    const QString root = qEnvironmentVariable("QV_SOURCE_DIR", QDir::currentPath());
    const QString folder = root + "/build/screenshots";
    QDir().mkpath(folder);
    return folder + "/" + fileName;
}

QString saveScreenshot(const QImage& image, const QString& fileName)
{
    const QString path = screenshotPath(fileName);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

std::string captureXScreen(const QString& program, const QString& file)
{
    QProcess shot;
    shot.start(program, {file});
    // Waits up to 20 seconds; a program that cannot be started also ends up here.
    if (!shot.waitForFinished(20000))
        return "qv-screenshot did not finish";
    if (shot.exitCode() != 0)
        return "qv-screenshot failed: " + shot.readAllStandardError().toStdString();
    return {};
}

} // namespace qv::test
