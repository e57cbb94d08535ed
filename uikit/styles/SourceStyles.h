/*
 * Collects the nested button styles of a source row together with an icon size and a map of icons.
 * A button style is created when first read, whereas the size starts at 0 and the map starts
 * empty.
 */
#pragma once
// The buttons and icons of one source row. `cloudServiceIcons` maps a cloud service name to its ImageRef.

#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/StylesBase.h"

// cloudServiceIcons() gives a const reference and its setter replaces the whole map, so adding one
// icon means copying the map, inserting into the copy and setting it back. A copied styles object
// has its own map.
#define QV_SOURCE_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    NESTED(IXButtonStyles, buttonScan, setButtonScan)                                                    \
    NESTED(IXButtonStyles, buttonView, setButtonView)                                                    \
    NESTED(IXButtonStyles, buttonViewAdmin, setButtonViewAdmin)                                          \
    NESTED(IXButtonStyles, buttonCancel, setButtonCancel)                                                \
    NESTED(IXButtonStyles, buttonError, setButtonError)                                                  \
    NESTED(IXButtonStyles, buttonClose, setButtonClose)                                                  \
    NESTED(IXButtonStyles, buttonStar, setButtonStar)                                                    \
    NESTED(IXButtonStyles, buttonStarAdmin, setButtonStarAdmin)                                          \
    STORED(double, iconSize, setIconSize)                                                                \
    STORED(QVariantMap, cloudServiceIcons, setCloudServiceIcons)

namespace qv {

class SourceStyles : public StylesBase {
    QV_STYLES_CLASS(SourceStyles, StylesBase, QV_SOURCE_STYLES_PROPERTIES)
};

} // namespace qv
