/*
 * Holds the look of list rows by size unit. For each suffix from B to PB there is a text style, a
 * number style and a selected colour, so code can pick all three by the same unit. Further entries
 * cover the empty, restricted, error and missing cases, and CommonStyles nests the whole set as
 * tableItem.
 */
#pragma once
// Text styles and colours of item-list rows (the common skin holds one).

#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// Keep the three unit groups in step: a new unit needs a text, a number and a selected colour
// entry. textEmpty has no partner in the other two groups. Restricted rows have a normal and a
// selected colour, while errorColor is a single colour for both. The strikethrough style is
// unsigned and the alignment signed, both 64 bits wide, so code passing them on should keep those
// types.
#define QV_ITEM_TABLE_ITEM_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    NESTED(TextStyles, textEmpty, setTextEmpty)                                                          \
    NESTED(TextStyles, textB, setTextB)                                                                  \
    NESTED(TextStyles, textKB, setTextKB)                                                                \
    NESTED(TextStyles, textMB, setTextMB)                                                                \
    NESTED(TextStyles, textGB, setTextGB)                                                                \
    NESTED(TextStyles, textTB, setTextTB)                                                                \
    NESTED(TextStyles, textPB, setTextPB)                                                                \
    NESTED(TextStyles, numberB, setNumberB)                                                              \
    NESTED(TextStyles, numberKB, setNumberKB)                                                            \
    NESTED(TextStyles, numberMB, setNumberMB)                                                            \
    NESTED(TextStyles, numberGB, setNumberGB)                                                            \
    NESTED(TextStyles, numberTB, setNumberTB)                                                            \
    NESTED(TextStyles, numberPB, setNumberPB)                                                            \
    STORED(QColor, selectedColorB, setSelectedColorB)                                                    \
    STORED(QColor, selectedColorKB, setSelectedColorKB)                                                  \
    STORED(QColor, selectedColorMB, setSelectedColorMB)                                                  \
    STORED(QColor, selectedColorGB, setSelectedColorGB)                                                  \
    STORED(QColor, selectedColorTB, setSelectedColorTB)                                                  \
    STORED(QColor, selectedColorPB, setSelectedColorPB)                                                  \
    STORED(QColor, restrictedColor, setRestrictedColor)                                                  \
    STORED(QColor, restrictedSelectedColor, setRestrictedSelectedColor)                                  \
    STORED(QColor, errorColor, setErrorColor)                                                            \
    STORED(uint64_t, missingStrikethroughStyle, setMissingStrikethroughStyle)                            \
    STORED(int64_t, numberTextAlignment, setNumberTextAlignment)

namespace qv {

// Thirteen of the entries are separate TextStyles, so changing the look of one unit means setting
// it on that entry; nothing in the list ties the units together.
class ItemTableItemStyles : public StylesBase {
    QV_STYLES_CLASS(ItemTableItemStyles, StylesBase, QV_ITEM_TABLE_ITEM_STYLES_PROPERTIES)
};

} // namespace qv
