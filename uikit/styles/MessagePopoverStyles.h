/*
 * Gathers the size, margins, paddings, text styles and button style of a message popover into one
 * styles class, generated from a property list.
 */
#pragma once
// A popover with a title, a message of several lines and one button.

#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

#include <QPointF>
#include <QSizeF>

// Each line but the last ends in a backslash, which joins the list into one logical line; a //
// comment inside it would swallow every entry after it.
#define QV_MESSAGE_POPOVER_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                     \
    STORED(QSizeF, size, setSize)                                                                          \
    STORED(QPointF, borderMargins, setBorderMargins)                                                       \
    STORED(double, textVertPadding, setTextVertPadding)                                                    \
    STORED(double, buttonTopPadding, setButtonTopPadding)                                                  \
    NESTED(TextStyles, title, setTitle)                                                                    \
    NESTED(TextStyles, text, setText)                                                                      \
    NESTED(IXButtonStyles, button, setButton)

namespace qv {

class MessagePopoverStyles : public StylesBase {
    QV_STYLES_CLASS(MessagePopoverStyles, StylesBase, QV_MESSAGE_POPOVER_STYLES_PROPERTIES)
};

} // namespace qv
