/*
 * Blurs an image in place by averaging over boxes, in three passes that each go along the rows and
 * then the columns. boxesForGauss picks the three widths, and boxLine slides a running sum along
 * one line into a scratch buffer, which is copied back.
 */
#include "platform/layers/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv {

namespace {

// Box widths whose three passes approximate a Gaussian of the given sigma.
void boxesForGauss(double sigma, int (&sizes)[3])
{
    const int n = 3;
    double wIdeal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int wl = int(std::floor(wIdeal));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    // m of the boxes take the smaller odd width, so that the summed variance comes near sigma
    // squared. Sigma 2 gives wIdeal 4.12, wl 3, wu 5 and mIdeal 1.5, hence the widths 3, 3, 5.
    const double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
    const int m = int(std::lround(mIdeal));
    for (int i = 0; i < n; ++i)
        sizes[i] = i < m ? wl : wu;
}

// One box pass of radius r along a line of `count` pixels `stride` words apart
// into a contiguous buffer; edges extended.
void boxLine(const uint32_t* src, int stride, uint32_t* dst, int count, int r)
{
    if (r <= 0) {
        for (int i = 0; i < count; ++i)
            dst[i] = src[size_t(i) * stride];
        return;
    }
    const int window = 2 * r + 1;
    uint32_t sum[4] = {0, 0, 0, 0};
    const auto at = [&](int i) { return src[size_t(std::clamp(i, 0, count - 1)) * stride]; };
    for (int i = -r; i <= r; ++i) {
        const uint32_t p = at(i);
        for (int c = 0; c < 4; ++c)
            sum[c] += (p >> (8 * c)) & 0xFF;
    }
    for (int i = 0; i < count; ++i) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= ((sum[c] + window / 2) / window) << (8 * c);
        dst[i] = out;
        // The difference may wrap below zero, but unsigned sums come right again modulo 2^32. src
        // and dst must not overlap, as the leaving pixel is read after its place was passed.
        const uint32_t add = at(i + r + 1), sub = at(i - r);
        for (int c = 0; c < 4; ++c)
            sum[c] += ((add >> (8 * c)) & 0xFF) - ((sub >> (8 * c)) & 0xFF);
    }
}

} // namespace

void gaussianBlur(QImage& image, double sigma)
{
    // Without the cutoff even sigma 0 would blur: mIdeal is then 2.25, so the third box is 3 wide.
    if (image.isNull() || sigma < 0.3)
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    const int stride = int(image.bytesPerLine() / 4);
    int sizes[3];
    boxesForGauss(sigma, sizes);
    std::vector<uint32_t> scratch(size_t(std::max(w, h)));
    // bits() detaches, so other copies of the image stay as they are.
    auto* bits = reinterpret_cast<uint32_t*>(image.bits());
    for (int pass = 0; pass < 3; ++pass) {
        const int r = (sizes[pass] - 1) / 2;
        for (int y = 0; y < h; ++y) {
            uint32_t* row = bits + size_t(y) * stride;
            boxLine(row, 1, scratch.data(), w, r);
            std::copy(scratch.begin(), scratch.begin() + w, row);
        }
        for (int x = 0; x < w; ++x) {
            uint32_t* column = bits + x;
            boxLine(column, stride, scratch.data(), h, r);
            for (int y = 0; y < h; ++y)
                column[size_t(y) * stride] = scratch[size_t(y)];
        }
    }
}

} // namespace qv
