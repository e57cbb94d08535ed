/*
 * Collects the settings for rendering a vector image into one styles class, so that the page,
 * recolouring, shadows, flips and padding travel together as one object.
 */
#pragma once
// How a vector image is rendered: page, fill colour or gradient through its shape, shadows, flips, padding.

#include "uikit/styles/ShadowStyles.h"
#include "uikit/styles/StylesBase.h"

// A comma outside parentheses splits a macro argument, so a template type with two arguments needs
// an alias before it can be listed here. The inner and the drop shadow share one type but are
// separate entries, each with its own setter.
#define QV_PDF_IMAGE_PROVIDER_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    STORED(uint64_t, pageNumber, setPageNumber)                                                          \
    STORED(QColor, fillColor, setFillColor)                                                              \
    STORED(QColor, secondaryColor, setSecondaryColor)                                                    \
    STORED(double, gradientAngle, setGradientAngle)                                                      \
    NESTED(ShadowStyles, innerShadow, setInnerShadow)                                                    \
    NESTED(ShadowStyles, dropShadow, setDropShadow)                                                      \
    STORED(bool, simpleShadows, setSimpleShadows)                                                        \
    STORED(bool, flipHorizontal, setFlipHorizontal)                                                      \
    STORED(bool, flipVertical, setFlipVertical)                                                          \
    STORED(Insets, padding, setPadding)

namespace qv {

class PdfImageProviderStyles : public StylesBase {
    QV_STYLES_CLASS(PdfImageProviderStyles, StylesBase, QV_PDF_IMAGE_PROVIDER_STYLES_PROPERTIES)
};

} // namespace qv
