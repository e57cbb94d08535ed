#pragma once
// Tests of the layer kit and the toolkit need one QApplication per process.

#include <QColor>
#include <QImage>

class QApplication;

namespace qv::test {

QApplication& ensureApplication();

// The colour of an image's pixel, unpremultiplied.
QColor pixel(const QImage& image, int x, int y);
// True when every channel of the pixel is within `tolerance` of `expected`.
bool near(const QColor& actual, const QColor& expected, int tolerance = 3);

} // namespace qv::test
