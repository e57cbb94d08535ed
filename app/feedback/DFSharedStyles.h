#pragma once
// The feedback kit's shared text styles, made once before either of its
// windows: the grey hint of empty text areas, the warning image beside an
// invalid e-mail address, and the link label's fonts and colours.

#include <QColor>
#include <QFont>

#include "uikit/render/Image.h"

namespace qv {

struct DFSharedStyles {
    QColor placeholderColor;
    QFont placeholderFont;
    ImageRef warningImage;
    QFont linkLabelFont;
    QColor linkLabelTextColor;
    QColor linkLabelLinkColor;
    bool linkUnderline = true;
};

void DFSharedStylesInitialize();
// Null before DFSharedStylesInitialize.
const DFSharedStyles* DFSharedStylesShared();

} // namespace qv
