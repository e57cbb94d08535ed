#include "platform/layers/tests/support/QtTestApplication.h"

#include <QApplication>

#include <cstdlib>

namespace qv::test {

QApplication& ensureApplication()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *app;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qv-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone, and a
    // QApplication torn down after them crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y); // unpremultiplied
}

bool near(const QColor& actual, const QColor& expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

} // namespace qv::test
