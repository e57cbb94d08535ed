#pragma once
// A Gaussian blur of our own on QImage: three box-blur passes per axis, which
// come within a few percent of a true Gaussian at a fraction of its cost.

#include <QImage>

namespace qv {

// Blurs in place with standard deviation `sigma` in pixels. Converts the image
// to premultiplied ARGB32 first (the format the layer kit paints in).
void gaussianBlur(QImage& image, double sigma);

// The shadow blur radius of drawing code and the blur radius of background
// filters are taken as twice the standard deviation, and as the standard
// deviation itself, respectively.
inline double sigmaForShadowBlur(double blurRadius) { return blurRadius / 2.0; }

} // namespace qv
