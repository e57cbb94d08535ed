/*
 * Groups the styles of a page into one tree: the page owns nested styles for its source rows,
 * table, header and footer, and the footer in turn owns a button style. Reading down the tree
 * creates the missing levels, and each getter returns the stored object, so
 * page->footer()->setHeight(40) changes the page itself. Copying the page copies that tree deeply,
 * while the popover arrow image stays shared between the copies.
 */
#pragma once
// The source page: the source table and its rows, the header and footer, and
// the buttons of a source row.

#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/STTableViewStyles.h"
#include "uikit/styles/SourceStyles.h"
#include "uikit/styles/StylesBase.h"

#define QV_SOURCE_PAGE_HEADER_STYLES_PROPERTIES(STORED, NESTED, NUMBER) STORED(double, height, setHeight)

#define QV_SOURCE_PAGE_FOOTER_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                  \
    NESTED(IXButtonStyles, button, setButton)                                                              \
    STORED(double, height, setHeight)                                                                      \
    STORED(double, buttonHorzMargin, setButtonHorzMargin)                                                  \
    STORED(double, buttonHorzSpace, setButtonHorzSpace)

// The list may name the footer and header classes before they are declared, since a macro body is
// only compiled where QV_STYLES_CLASS expands it.
#define QV_SOURCE_PAGE_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                         \
    NESTED(SourceStyles, source, setSource)                                                                \
    NESTED(QVSTTableViewStyles, table, setTable)                                                           \
    NESTED(SourcePageFooterStyles, footer, setFooter)                                                      \
    NESTED(SourcePageHeaderStyles, header, setHeader)                                                      \
    STORED(ImageRef, sandboxPopoverArrowImage, setSandboxPopoverArrowImage)                                \
    STORED(QSizeF, sandboxPopoverArrowImageSize, setSandboxPopoverArrowImageSize)                          \
    STORED(QSizeF, sandboxPopoverArrowImageOffset, setSandboxPopoverArrowImageOffset)                      \
    STORED(double, sandboxPopoverArrowImageVertOverlapping, setSandboxPopoverArrowImageVertOverlapping)    \
    STORED(QPointF, sandboxPopoverImageOffset, setSandboxPopoverImageOffset)                               \
    STORED(QSizeF, sandboxPopoverImageViewSize, setSandboxPopoverImageViewSize)

namespace qv {

// The header and footer classes have to stay above SourcePageStyles, whose rows need both as
// complete types. Each has a height of its own, stored in separate objects.
class SourcePageHeaderStyles : public StylesBase {
    QV_STYLES_CLASS(SourcePageHeaderStyles, StylesBase, QV_SOURCE_PAGE_HEADER_STYLES_PROPERTIES)
};

class SourcePageFooterStyles : public StylesBase {
    QV_STYLES_CLASS(SourcePageFooterStyles, StylesBase, QV_SOURCE_PAGE_FOOTER_STYLES_PROPERTIES)
};

class SourcePageStyles : public StylesBase {
    QV_STYLES_CLASS(SourcePageStyles, StylesBase, QV_SOURCE_PAGE_STYLES_PROPERTIES)
};

} // namespace qv
