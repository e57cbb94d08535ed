#include "uikit/tests/support/Screenshots.h"

#include <QDir>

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

} // namespace qv::test
